// SPDX-License-Identifier: Apache-2.0
#pragma once
// Blank band skipping: after each band is read, its new rows are checked for ink. The first
// blank stretch of a job is skipped whole; later ones are printed for their first PassCount x 90
// rows and skipped beyond that. A band with ink after a skipped stretch is preceded by one feed
// over the skipped rows. The check keeps the state of the job's blank stretches itself
// (BlankSkipState, BlankRows, BandVerdict) and works out the skip feed's step.

#include <cstdint>

#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"

namespace halvex {

enum class BandVerdict : int32_t { PrintBand = 0, SkipBand = 1, FeedThenPrint = 2 };

// The feed over a skipped stretch: its base step, multiplier and their product.
struct SkipFeed {
  int32_t StepBase = 0;
  int32_t StepMultiplier = 0;
  int32_t FeedStep = 0;

  bool operator==(const SkipFeed&) const = default;
};

class BlankBandCheck {
 public:
  BlankBandCheck(const JobPlan& plan, RasterBuffers& buffers);

  // A job's start: no stretch skipped yet, no blank rows, the next band prints. Tests start from
  // any state.
  void Restart(uint8_t blankSkipState = 0, uint32_t blankRows = 0,
               ::halvex::BandVerdict verdict = ::halvex::BandVerdict::PrintBand);

  // Gives the band just read its BandVerdict and counts its rows in BlankRows when it has no ink.
  void TestBlankBand();
  // For a FeedThenPrint band: the feed step over the skipped rows (Feed()).
  void PrepareSkipFeed();
  // The skip feed is done: the band prints.
  void SkipFeedDone() { verdict_ = ::halvex::BandVerdict::PrintBand; }

  // 0 until the job's first blank stretch has been skipped, 1 from then on.
  uint8_t BlankSkipState() const { return blankSkipState_; }
  // Rows of the blank stretch so far.
  uint32_t BlankRows() const { return blankRows_; }
  ::halvex::BandVerdict BandVerdict() const { return verdict_; }
  // The last skip feed PrepareSkipFeed worked out.
  const SkipFeed& Feed() const { return feed_; }

 private:
  bool NewRowsHaveInk();

  const JobPlan& plan_;
  RasterBuffers& buffers_;
  uint8_t blankSkipState_ = 0;
  uint32_t blankRows_ = 0;
  ::halvex::BandVerdict verdict_ = ::halvex::BandVerdict::PrintBand;
  SkipFeed feed_;
};

}  // namespace halvex
