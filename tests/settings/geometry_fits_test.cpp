// SPDX-License-Identifier: Apache-2.0
#include "settings/geometry_fits.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex {
namespace {

struct FitCase {
  std::string Name;
  uint8_t ImageMode;
  int32_t BandRows, SplitRow, MaskRows, FeedRows, KeptRows;
  uint32_t RowBytes, PixelColumns;
  std::string Bound;  // a word the refusal must name; empty when the geometry fits
};

class GeometryFitsTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(GeometryFitsTest, NamesTheFailingBound) {
  const FitCase& c = GetParam();
  // The values a plan can hold, whether or not a geometry table gives them.
  JobPlan job;
  job.ImageMode = c.ImageMode;
  job.BandRows = c.BandRows;
  job.SplitRow = c.SplitRow;
  job.MaskRows = c.MaskRows;
  job.FeedRows = c.FeedRows;
  job.KeptRows = c.KeptRows;
  job.RowBytes = c.RowBytes;
  job.PixelColumns = c.PixelColumns;
  job.Describe();
  const std::optional<std::string> refusal = GeometryFits(job);
  if (c.Bound.empty()) {
    EXPECT_FALSE(refusal) << *refusal;
  } else {
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find(c.Bound), std::string::npos) << *refusal;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, GeometryFitsTest,
    ::testing::Values(
        FitCase{"PrintSingleLayer", 1, 89, 0, 30, 59, 649, 3550, 14200, ""},
        FitCase{"PrintTwoLayer", 5, 89, 44, 15, 29, 667, 3550, 14200, ""},
        FitCase{"NinetyBandRows", 1, 90, 0, 30, 59, 649, 100, 400, ""},
        FitCase{"TooManyBandRows", 1, 179, 0, 36, 143, 572, 100, 400, "BandRows 179"},
        FitCase{"NegativeBandRows", 1, -1, 0, 0, 59, 649, 100, 400, "BandRows -1"},
        FitCase{"MoreMaskRowsThanBandRows", 1, 20, 0, 30, 59, 649, 100, 400, "MaskRows 30"},
        FitCase{"MaskTableRows", 1, 89, 0, 201, 59, 649, 100, 400, "MaskRows 201"},
        FitCase{"SplitRowEightyNine", 5, 90, 89, 1, 29, 667, 100, 400, ""},
        FitCase{"SplitRowNinety", 5, 90, 90, 0, 29, 667, 100, 400, "SplitRow 90"},
        FitCase{"SplitRowNinetyInModeSeven", 7, 90, 90, 0, 29, 667, 100, 400, ""},
        FitCase{"SplitRowNinetyOneInModeSeven", 7, 90, 91, 0, 29, 667, 100, 400, "SplitRow 91"},
        FitCase{"MaskRowsBelowTheSplit", 5, 89, 10, 15, 29, 667, 100, 400, "minus MaskRows"},
        FitCase{"MaskRowsPastTheChannelAfterTheSplit", 5, 89, 80, 15, 29, 667, 100, 400,
                "plus MaskRows"},
        FitCase{"ModeThirteenCountsAsTwoLayer", 13, 89, 80, 15, 29, 667, 100, 400, "plus MaskRows"},
        FitCase{"SourceWindow", 1, 89, 0, 30, 59, 2822, 100, 400, "KeptRows 2822"},
        FitCase{"SourceWindowFull", 1, 89, 0, 30, 59, 2821, 100, 400, ""},
        FitCase{"NoFeedRows", 1, 89, 0, 30, 0, 649, 100, 400, "FeedRows 0"},
        FitCase{"OneBitPerDot", 1, 89, 0, 30, 59, 649, 1000, 8000, "PixelColumns 8000"}),
    [](const auto& row) { return row.param.Name; });

// Every row of the geometry tables: only the 8-pass single-layer rows and the 8-pass two-layer
// FeatherType 0 row fit the band channels.
TEST(GeometryFits, TableRowsThatFit) {
  StepTable steps;
  for (int32_t passes : {4, 8, 10, 16})
    for (uint8_t feather : {0, 1, 2})
      for (uint8_t mode : {1, 5}) {
        JobPlan job;
        job.PassCount = passes;
        job.RowBytes = 3550;
        job.PixelColumns = 14200;
        job.ImageMode = mode;
        OperatorValues values;
        values.FeatherType = feather;
        job = PlanPrintJob(job, values, steps);
        const bool fits = passes == 8 && (mode == 1 || feather == 0);
        EXPECT_EQ(!GeometryFits(job).has_value(), fits)
            << passes << " passes, FeatherType " << int(feather) << ", mode " << int(mode);
      }
}

}  // namespace
}  // namespace halvex
