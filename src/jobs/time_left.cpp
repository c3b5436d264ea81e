// SPDX-License-Identifier: Apache-2.0
#include "jobs/time_left.h"

#include <algorithm>
#include "common/duration_text.h"

namespace halvex {

// Assigning a fresh object first keeps the previous job's counts and origin out of the new mean.
void TimeLeftEstimator::Start(uint32_t bands, int64_t endUs) {
  *this = TimeLeftEstimator{};
  bands_ = bands;
  endUs_ = endUs;
}

void TimeLeftEstimator::BandDone(int64_t nowUs, bool printed) {
  ++done_;
  lastUs_ = nowUs;
  if (!printed) return;
  // Blank slots before the first printed band are already in done_, so the mean leaves them out.
  if (++printed_ == 1) {
    originUs_ = nowUs;
    originDone_ = done_;
  }
}

std::optional<int64_t> TimeLeftEstimator::RemainingUs(int64_t nowUs) const {
  if (printed_ < 2 || done_ <= originDone_) return std::nullopt;
  // Origin 10 s at slot 1, last 40 s at slot 4: 30 s / 3 = 10 s per band.
  const int64_t perBandUs = (lastUs_ - originUs_) / (done_ - originDone_);
  // Unsigned: without the check, slots beyond bands_ would wrap to a huge count.
  const uint32_t left = bands_ > done_ ? bands_ - done_ : 0;
  const int64_t atLastBand = perBandUs * left + endUs_;
  return std::max<int64_t>(0, atLastBand - std::max<int64_t>(0, nowUs - lastUs_));
}

std::string TimeLeftClock(int64_t remainingUs) {
  // Rounded up: "0:00" only when nothing is left.
  return DurationText((std::max<int64_t>(remainingUs, 0) + 999'999) / 1'000'000);
}

std::string FormatTimeLeft(std::optional<int64_t> remainingUs) {
  if (!remainingUs) return "estimating\u2026";
  return TimeLeftClock(*remainingUs) + " left";
}

}  // namespace halvex
