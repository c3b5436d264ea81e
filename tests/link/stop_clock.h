// SPDX-License-Identifier: Apache-2.0
#pragma once
// A virtual clock that requests a stop at a chosen moment of its time, wherever the flow is then:
// in a pause, a transfer's time on the wire, a poll interval. A sleep that passes the moment is
// cut there, the stop requested, and the rest slept, so the moment of the request is exact.

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock.h"
#include "link/stop_request.h"

namespace halvex::test {

class StopClock final : public Clock {
 public:
  explicit StopClock(std::chrono::milliseconds budget = std::chrono::hours(2)) : inner_(budget) {}

  // Requests `stop` once the clock reaches `atUs` (only one moment is armed at a time).
  void StopAt(int64_t atUs, StopRequest& stop) {
    atUs_ = atUs;
    stop_ = &stop;
  }
  // When the armed stop was requested, in this clock's time.
  std::optional<int64_t> RequestedAtUs() const { return requestedAtUs_; }

  void SleepMs(uint32_t ms) override {
    const int64_t endUs = inner_.NowUs() + static_cast<int64_t>(ms) * 1000;
    if (stop_ != nullptr && !requestedAtUs_ && atUs_ <= endUs) {
      if (atUs_ > inner_.NowUs()) inner_.AdvanceUs(atUs_ - inner_.NowUs());
      requestedAtUs_ = inner_.NowUs();
      stop_->Request();
    }
    if (endUs > inner_.NowUs()) inner_.AdvanceUs(endUs - inner_.NowUs());
  }
  int64_t NowUs() const override { return inner_.NowUs(); }

 private:
  VirtualClock inner_;
  int64_t atUs_ = 0;
  StopRequest* stop_ = nullptr;
  std::optional<int64_t> requestedAtUs_;
};

}  // namespace halvex::test
