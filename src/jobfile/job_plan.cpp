// SPDX-License-Identifier: Apache-2.0
#include "jobfile/job_plan.h"

namespace halvex {

// A mode outside 1 to 12 still gets a full layout: 0 or 13 gives Composed false, LayerGroup 1 and
// PrintsWhite true.
ImageModeLayout DescribeImageMode(uint8_t imageMode, int32_t addWhiteTimes) {
  ImageModeLayout m;
  m.Composed = imageMode >= 1 && imageMode <= 12;
  m.SingleLayer = IsSingleLayerMode(imageMode);
  m.LayerGroup = m.SingleLayer ? 0 : 1;
  m.SecondLayerStopsBelowSplit = imageMode == 7;
  // Mode 1 has no white channels to add to.
  m.LowChannelHandOvers =
      addWhiteTimes != 0 && imageMode >= 2 ? static_cast<uint32_t>(addWhiteTimes) : 0;
  // Mode 2 with addWhiteTimes 2 gives 3; mode 1 stays at 1.
  m.HandOversPerBand = 1 + m.LowChannelHandOvers;
  switch (imageMode) {
    case 4:
    case 9:
    case 10:
      m.LowPair = LowPairInk::Varnish;
      break;
    case 2:
    case 5:
    case 6:
    case 11:
    case 12:
      m.LowPair = LowPairInk::White;
      break;
    default:
      m.LowPair = LowPairInk::None;
      break;
  }
  // Not derivable from LowPair: modes 3, 7 and 8 have None there, yet print white.
  m.PrintsWhite = imageMode != 1 && imageMode != 4 && imageMode != 9 && imageMode != 10;
  return m;
}

void JobPlan::TakeOperatorValues(const OperatorValues& values) {
  FeatherType = values.FeatherType;
  FullChannelMask = values.FullChannelMask;
  UvLedInterval = values.UvLedInterval;
  AddWhiteTimes = values.AddWhiteTimes;
  // Must follow the AddWhiteTimes store, or Mode keeps the old hand-over counts.
  Describe();
}

}  // namespace halvex
