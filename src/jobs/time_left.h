// SPDX-License-Identifier: Apache-2.0
#pragma once
// The time a print job has left, from the band times measured so far in this job on the link's
// clock (the printer's time, not the CPU's): the mean time per band since the end of the first
// printed band, times the bands still to come, plus the end of the job. The first band is left
// out of the mean because it goes without the ready wait that every later band has. Skipped
// blank bands count at what they really cost (about nothing; a skip feed is part of the band
// after it), so a file with blank stretches averages them in as they come.
//
// Plain data, no locks: the sequences keep one under their own lock.

#include <cstdint>
#include <optional>
#include <string>

namespace halvex {

class TimeLeftEstimator {
 public:
  // A new job of `bands` band slots (main bands and tail bands), whose end steps take `endUs`
  // after its last band.
  void Start(uint32_t bands, int64_t endUs);
  // One band slot is over at `nowUs`: printed (handed over) or skipped as blank.
  void BandDone(int64_t nowUs, bool printed);

  // The time left at `nowUs`; nothing until two bands have been printed ("estimating…"). It
  // counts down from the last band's estimate and stops at 0.
  std::optional<int64_t> RemainingUs(int64_t nowUs) const;

  uint32_t BandsDone() const { return done_; }
  uint32_t BandsPrinted() const { return printed_; }

 private:
  uint32_t bands_ = 0;
  int64_t endUs_ = 0;
  uint32_t done_ = 0;
  uint32_t printed_ = 0;
  // The first printed band's end and the slots done by then: where the mean starts.
  int64_t originUs_ = 0;
  uint32_t originDone_ = 0;
  int64_t lastUs_ = 0;
};

// The clock text of a time left, rounded up to the second: "0:00" only when nothing is left.
std::string TimeLeftClock(int64_t remainingUs);
// "estimating…" without an estimate, else "m:ss left" (h:mm:ss past an hour).
std::string FormatTimeLeft(std::optional<int64_t> remainingUs);

}  // namespace halvex
