// SPDX-License-Identifier: Apache-2.0
#pragma once
// What is fixed for one print job or nozzle check: the file's header values and what follows
// from them, the operator's values, the pass geometry and what the image mode means. It is built
// once when the job starts (the header reader gives the header part, the Print step the
// operator's values, PassGeometry the geometry) and only read after that, by every stage. What
// changes while a job runs stays with the stage that changes it: the rows with the band reader,
// the blank stretches with the blank band check, the feed step with the job sequences.
//
// Field names follow the print file and the protocol, so that every stage names a value alike.

#include <cstdint>

namespace halvex {

// Image modes 1 to 4 print one ink layer; every other value counts as a two-layer mode.
constexpr bool IsSingleLayerMode(uint8_t imageMode) {
  return imageMode >= 1 && imageMode <= 4;
}

// What the low channel pair (channels 0 and 1) lays down.
enum class LowPairInk : uint8_t { None, White, Varnish };

// What an image mode means for every stage, worked out once from ImageMode and AddWhiteTimes.
struct ImageModeLayout {
  // Modes 1 to 12: the modes the pipeline composes; any other composes nothing.
  bool Composed = false;
  // One ink layer (modes 1 to 4); the others have two that meet at SplitRow.
  bool SingleLayer = false;
  // The geometry tables' layer group: 0 for one layer, 1 for two.
  int LayerGroup = 1;
  // Mode 7 leaves row SplitRow to the colour layer alone; every other two-layer mode lets the
  // second layer write it too.
  bool SecondLayerStopsBelowSplit = false;
  // Low-channel hand-overs before every band's own: AddWhiteTimes in modes 2 and above.
  uint32_t LowChannelHandOvers = 0;
  // Passes every band takes: the low-channel ones, then the band itself.
  uint32_t HandOversPerBand = 1;
  LowPairInk LowPair = LowPairInk::None;
  // Whether white goes down under the colours (the preview's dark ground).
  bool PrintsWhite = true;

  bool operator==(const ImageModeLayout&) const = default;
};

ImageModeLayout DescribeImageMode(uint8_t imageMode, int32_t addWhiteTimes);

// The operator's values a print takes when it starts.
struct OperatorValues {
  uint8_t FeatherType = 0;
  uint8_t FullChannelMask = 0;
  int32_t UvLedInterval = 0;
  int32_t AddWhiteTimes = 0;

  bool operator==(const OperatorValues&) const = default;
};

struct JobPlan {
  // Header values, as the file's header gives them.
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

  // The operator's values, taken when the job starts.
  uint8_t FeatherType = 0;
  uint8_t FullChannelMask = 0;
  int32_t UvLedInterval = 0;
  int32_t AddWhiteTimes = 0;

  // Pass geometry, and the base feed step of the job's start (a skip feed computes its own).
  int32_t BandRows = 0;
  int32_t SplitRow = 0;
  int32_t MaskRows = 0;
  int32_t FeedRows = 0;
  int32_t KeptRows = 0;
  uint8_t TailBandCount = 0;
  int32_t StepBase = 0;
  int32_t StepMultiplier = 0;

  // From ImageMode and AddWhiteTimes; Describe() sets it.
  ImageModeLayout Mode{};

  // Works out Mode from ImageMode and AddWhiteTimes; the builders call it when those are set.
  void Describe() { Mode = DescribeImageMode(ImageMode, AddWhiteTimes); }
  // Takes the operator's values (and describes the mode again, which AddWhiteTimes changes).
  void TakeOperatorValues(const OperatorValues& values);
};

}  // namespace halvex
