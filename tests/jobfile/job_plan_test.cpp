// SPDX-License-Identifier: Apache-2.0
#include "jobfile/job_plan.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/job_plans.h"

namespace halvex {
namespace {

// What every image mode means, as the stages read it: the composition (layers, mode 7's split
// row), the geometry tables' layer group, the preview's inks.
struct ModeRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ModeRow& r) { return os << r.Name; }
  uint8_t Mode;
  bool Composed;
  bool SingleLayer;
  bool StopsBelowSplit;
  LowPairInk LowPair;
  bool PrintsWhite;
};

class ImageModeLayoutTest : public ::testing::TestWithParam<ModeRow> {};

TEST_P(ImageModeLayoutTest, GivesTheModesMeaning) {
  const ModeRow& r = GetParam();
  const ImageModeLayout m = DescribeImageMode(r.Mode, 0);
  EXPECT_EQ(m.Composed, r.Composed);
  EXPECT_EQ(m.SingleLayer, r.SingleLayer);
  EXPECT_EQ(m.SingleLayer, IsSingleLayerMode(r.Mode));
  EXPECT_EQ(m.LayerGroup, r.SingleLayer ? 0 : 1);
  EXPECT_EQ(m.SecondLayerStopsBelowSplit, r.StopsBelowSplit);
  EXPECT_EQ(m.LowPair, r.LowPair);
  EXPECT_EQ(m.PrintsWhite, r.PrintsWhite);
  EXPECT_EQ(m.LowChannelHandOvers, 0u);
  EXPECT_EQ(m.HandOversPerBand, 1u);
}

using L = LowPairInk;
INSTANTIATE_TEST_SUITE_P(
    Table, ImageModeLayoutTest,
    ::testing::Values(ModeRow{"Mode0", 0, false, false, false, L::None, true},
                      ModeRow{"KCMY", 1, true, true, false, L::None, false},
                      ModeRow{"WWWW", 2, true, true, false, L::White, true},
                      ModeRow{"WW", 3, true, true, false, L::None, true},
                      ModeRow{"VV", 4, true, true, false, L::Varnish, false},
                      ModeRow{"KCMYWWWW", 5, true, false, false, L::White, true},
                      ModeRow{"WWWWKCMY", 6, true, false, false, L::White, true},
                      ModeRow{"KCMYWW", 7, true, false, true, L::None, true},
                      ModeRow{"WWKCMY", 8, true, false, false, L::None, true},
                      ModeRow{"KCMYVV", 9, true, false, false, L::Varnish, false},
                      ModeRow{"VVKCMY", 10, true, false, false, L::Varnish, false},
                      ModeRow{"WWVV", 11, true, false, false, L::White, true},
                      ModeRow{"VVWW", 12, true, false, false, L::White, true},
                      ModeRow{"Mode13", 13, false, false, false, L::None, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// AddWhiteTimes adds low-channel hand-overs to every band from mode 2 on; mode 1 has no white.
TEST(ImageModeLayout, AddWhiteTimesAddsHandOversFromModeTwoOn) {
  for (uint8_t mode = 0; mode <= 13; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    const ImageModeLayout m = DescribeImageMode(mode, 3);
    EXPECT_EQ(m.LowChannelHandOvers, mode >= 2 ? 3u : 0u);
    EXPECT_EQ(m.HandOversPerBand, m.LowChannelHandOvers + 1);
    EXPECT_EQ(DescribeImageMode(mode, 0).HandOversPerBand, 1u);
  }
  EXPECT_EQ(DescribeImageMode(12, 255).HandOversPerBand, 256u);
}

// The operator's values arrive after the header part: the mode is described again with them.
TEST(JobPlan, TakingTheOperatorsValuesDescribesTheModeAgain) {
  JobPlan plan = test::MakeHeaderPlan({.RowBytes = 400, .ImageMode = 5});
  EXPECT_EQ(plan.Mode.HandOversPerBand, 1u);
  plan.TakeOperatorValues(
      {.FeatherType = 2, .FullChannelMask = 1, .UvLedInterval = 9, .AddWhiteTimes = 4});
  EXPECT_EQ(plan.Mode.HandOversPerBand, 5u);
  EXPECT_EQ(plan.FeatherType, 2);
  EXPECT_EQ(plan.FullChannelMask, 1);
  EXPECT_EQ(plan.UvLedInterval, 9);
  EXPECT_EQ(plan.AddWhiteTimes, 4);
  EXPECT_EQ(plan.Mode, DescribeImageMode(5, 4));
}

// The default plan reads as a plan of mode 0 with nothing set: every stage that reads it before
// a job has built one finds a consistent description.
TEST(JobPlan, AnEmptyPlanDescribesModeZero) {
  EXPECT_EQ(JobPlan{}.Mode, DescribeImageMode(0, 0));
}

}  // namespace
}  // namespace halvex
