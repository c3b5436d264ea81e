// SPDX-License-Identifier: Apache-2.0
#include "settings/blank_band.h"

#include <algorithm>
#include <cstring>

#include "settings/pass_geometry.h"

namespace halvex {

namespace {

// Rows of a blank stretch printed, once the first feed is done, before the rest is skipped.
constexpr uint32_t kPrintedBlankRowsPerPass = 90;

}  // namespace

BlankBandCheck::BlankBandCheck(const JobPlan& plan, RasterBuffers& buffers)
    : plan_(plan), buffers_(buffers) {}

void BlankBandCheck::Restart(uint8_t blankSkipState, uint32_t blankRows,
                             ::halvex::BandVerdict verdict) {
  blankSkipState_ = blankSkipState;
  blankRows_ = blankRows;
  verdict_ = verdict;
}

bool BlankBandCheck::NewRowsHaveInk() {
  // Bounded like the band reader: only the rows and bytes it can have written are looked at.
  const size_t bytes = std::min<size_t>(plan_.RowBytes, kRowBytesMax);
  const size_t first =
      std::min<size_t>(static_cast<size_t>(std::max(plan_.KeptRows, 0)), kSourceRows);
  const size_t last =
      std::min<size_t>(first + static_cast<size_t>(std::max(plan_.FeedRows, 0)), kSourceRows);
  // Every plane counts, whatever the image mode prints.
  for (size_t p = 0; p < kSourcePlaneCount; ++p) {
    for (size_t r = first; r < last; ++r) {
      const uint8_t* row = buffers_.SourceRow(p, r);
      if (std::any_of(row, row + bytes, [](uint8_t b) { return b != 0; })) return true;
    }
  }
  return false;
}

void BlankBandCheck::TestBlankBand() {
  const uint32_t limit =
      blankSkipState_ == 0 ? 0 : static_cast<uint32_t>(plan_.PassCount) * kPrintedBlankRowsPerPass;
  if (NewRowsHaveInk()) {
    if (blankRows_ > limit) {
      verdict_ = ::halvex::BandVerdict::FeedThenPrint;  // BlankRows stays for the feed
    } else {
      verdict_ = ::halvex::BandVerdict::PrintBand;
      blankRows_ = 0;
    }
    return;
  }
  blankRows_ += static_cast<uint32_t>(plan_.FeedRows);
  if (blankRows_ > limit) verdict_ = ::halvex::BandVerdict::SkipBand;
}

void BlankBandCheck::PrepareSkipFeed() {
  if (verdict_ != ::halvex::BandVerdict::FeedThenPrint) return;
  // 10 passes keep the multiplier of the job's start.
  int32_t multiplier = plan_.StepMultiplier;
  switch (plan_.PassCount) {
    case 4:
      multiplier = 144;
      break;
    case 8:
      multiplier = 72;
      break;
    case 16:
      multiplier = 36;
      break;
    default:
      break;
  }
  feed_.StepMultiplier = multiplier;
  if (blankSkipState_ == 0) {
    feed_.StepBase = static_cast<int32_t>(blankRows_);
  } else {
    // The rows of the stretch that were printed are not fed over again.
    feed_.StepBase = static_cast<int32_t>(blankRows_ - static_cast<uint32_t>(plan_.BandRows) *
                                                           static_cast<uint32_t>(plan_.PassCount));
  }
  feed_.FeedStep = WrappingProduct(feed_.StepBase, feed_.StepMultiplier);
  blankSkipState_ = 1;
  blankRows_ = 0;
}

}  // namespace halvex
