// SPDX-License-Identifier: Apache-2.0
#pragma once
// Time is a seam: the link's pauses and time limits, and the virtual printer's print times, all
// go through a Clock, so tests run whole jobs in milliseconds on a virtual clock while the
// protocol's timing stays exact and visible in the capture.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace halvex {

class Clock {
 public:
  virtual ~Clock() = default;
  // Holds the calling thread for `ms` milliseconds (of this clock's time).
  virtual void SleepMs(uint32_t ms) = 0;
  // Microseconds since this clock's start.
  virtual int64_t NowUs() const = 0;
};

// The real steady clock; NowUs counts from construction.
class SteadyClock final : public Clock {
 public:
  SteadyClock();
  void SleepMs(uint32_t ms) override;
  int64_t NowUs() const override;

 private:
  std::chrono::steady_clock::time_point start_;
};

// A clock that advances instantly. It starts at 0 and takes a budget of simulated time: a flow
// that passes it is a flow that never ends, so the process stops at once with a message instead
// of spinning until the test's time limit.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(std::chrono::milliseconds budget = std::chrono::hours(24 * 7));
  void SleepMs(uint32_t ms) override;
  int64_t NowUs() const override;
  // Moves the clock on by `us` microseconds (a transfer that takes time, a timeout).
  void AdvanceUs(int64_t us);

 private:
  std::atomic<int64_t> nowUs_{0};
  int64_t budgetUs_;
};

}  // namespace halvex
