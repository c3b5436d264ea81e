// SPDX-License-Identifier: Apache-2.0
#include "common/clock.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace halvex {

// Keeps time in two ways behind one interface: one blocks the thread and reads the steady clock,
// the other only adds to an atomic counter, so its sleeps return at once. Simulated sleeps go
// through AdvanceUs, which holds the budget check.
SteadyClock::SteadyClock() : start_(std::chrono::steady_clock::now()) {}

void SteadyClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

int64_t SteadyClock::NowUs() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start_)
      .count();
}

VirtualClock::VirtualClock(std::chrono::milliseconds budget)
    : budgetUs_(std::chrono::duration_cast<std::chrono::microseconds>(budget).count()) {}

// Widened before multiplying: 4,294,968 ms times 1000 no longer fits 32 bits.
void VirtualClock::SleepMs(uint32_t ms) { AdvanceUs(static_cast<int64_t>(ms) * 1000); }

int64_t VirtualClock::NowUs() const { return nowUs_.load(std::memory_order_relaxed); }

void VirtualClock::AdvanceUs(int64_t us) {
  // fetch_add returns the old value, so `us` is added again to get the new one.
  const int64_t now = nowUs_.fetch_add(us, std::memory_order_relaxed) + us;
  if (now > budgetUs_) {
    std::fprintf(stderr,
                 "virtual clock: %lld ms of simulated time passed the budget of %lld ms; the flow "
                 "does not end\n",
                 static_cast<long long>(now / 1000), static_cast<long long>(budgetUs_ / 1000));
    std::abort();
  }
}

}  // namespace halvex
