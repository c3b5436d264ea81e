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

BlankBandTest::BlankBandTest(PrintJob& job, RasterBuffers& buffers)
    : job_(job), buffers_(buffers) {}

bool BlankBandTest::NewRowsHaveInk() {
  // Bounded like the band reader: only the rows and bytes it can have written are looked at.
  const size_t bytes = std::min<size_t>(job_.RowBytes, kRowBytesMax);
  const size_t first =
      std::min<size_t>(static_cast<size_t>(std::max(job_.KeptRows, 0)), kSourceRows);
  const size_t last =
      std::min<size_t>(first + static_cast<size_t>(std::max(job_.FeedRows, 0)), kSourceRows);
  // Every plane counts, whatever the image mode prints.
  for (size_t p = 0; p < kSourcePlaneCount; ++p) {
    for (size_t r = first; r < last; ++r) {
      const uint8_t* row = buffers_.SourceRow(p, r);
      if (std::any_of(row, row + bytes, [](uint8_t b) { return b != 0; })) return true;
    }
  }
  return false;
}

void BlankBandTest::TestBlankBand() {
  const uint32_t limit = job_.BlankSkipState == 0
                             ? 0
                             : static_cast<uint32_t>(job_.PassCount) * kPrintedBlankRowsPerPass;
  if (NewRowsHaveInk()) {
    if (job_.BlankRows > limit) {
      job_.BandVerdict = BandVerdict::FeedThenPrint;  // BlankRows stays for the feed
    } else {
      job_.BandVerdict = BandVerdict::PrintBand;
      job_.BlankRows = 0;
    }
    return;
  }
  job_.BlankRows += static_cast<uint32_t>(job_.FeedRows);
  if (job_.BlankRows > limit) job_.BandVerdict = BandVerdict::SkipBand;
}

void BlankBandTest::PrepareSkipFeed() {
  if (job_.BandVerdict != BandVerdict::FeedThenPrint) return;
  switch (job_.PassCount) {
    case 4:
      job_.StepMultiplier = 144;
      break;
    case 8:
      job_.StepMultiplier = 72;
      break;
    case 16:
      job_.StepMultiplier = 36;
      break;
    default:
      break;  // 10 passes keep the multiplier of the job's start
  }
  if (job_.BlankSkipState == 0) {
    job_.StepBase = static_cast<int32_t>(job_.BlankRows);
  } else {
    // The rows of the stretch that were printed are not fed over again.
    job_.StepBase =
        static_cast<int32_t>(job_.BlankRows - static_cast<uint32_t>(job_.BandRows) *
                                                  static_cast<uint32_t>(job_.PassCount));
  }
  job_.FeedStep = WrappingProduct(job_.StepBase, job_.StepMultiplier);
  job_.BlankSkipState = 1;
  job_.BlankRows = 0;
}

}  // namespace halvex
