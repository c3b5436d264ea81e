// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one job record. Field names follow the print file and the protocol so that every stage
// names a value alike. While a worker runs, the record belongs to it; the only field the window
// may write meanwhile is FullChannelMask, hence its atomic.

#include <atomic>
#include <cstdint>

namespace halvex {

enum class BandVerdict : int32_t { PrintBand = 0, SkipBand = 1, FeedThenPrint = 2 };

struct PrintJob {
  // Header fields, rewritten by every ReadJobHeader.
  uint32_t RowCount = 0;
  uint8_t BitsPerPixel = 0;
  uint32_t XResolution = 0;
  uint32_t YResolution = 0;
  uint32_t RowBytes = 0;
  uint8_t PrintDirection = 0;
  uint8_t ImageMode = 0;

  // Derived from the header.
  int32_t PassCount = 0;
  uint32_t PixelColumns = 0;
  uint32_t TransferColumns = 0;

  // Progress of the running job.
  uint32_t RowsRemaining = 0;
  uint32_t BandIndex = 0;
  uint8_t AbortRequested = 0;
  uint8_t BandSent = 0;

  // The operator's values, taken when a print starts.
  uint8_t FeatherType = 0;
  std::atomic<uint8_t> FullChannelMask{0};
  int32_t UvLedInterval = 0;
  int32_t AddWhiteTimes = 0;

  // Pass geometry and feed values.
  int32_t BandRows = 0;
  int32_t SplitRow = 0;
  int32_t MaskRows = 0;
  int32_t FeedRows = 0;
  int32_t KeptRows = 0;
  uint8_t TailBandCount = 0;
  int32_t FeedStep = 0;
  int32_t StepBase = 0;
  int32_t StepMultiplier = 0;

  // Blank-band skipping.
  uint8_t BlankSkipState = 0;
  uint32_t BlankRows = 0;
  ::halvex::BandVerdict BandVerdict = ::halvex::BandVerdict::PrintBand;

  // Link state.
  int32_t DirectionToggle = 0;
  uint8_t LastStatus = 0;
};

// Image modes 1 to 4 print one ink layer; every other value counts as a two-layer mode.
inline bool IsSingleLayerMode(uint8_t imageMode) { return imageMode >= 1 && imageMode <= 4; }

}  // namespace halvex
