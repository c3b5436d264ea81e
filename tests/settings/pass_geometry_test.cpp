// SPDX-License-Identifier: Apache-2.0
#include "settings/pass_geometry.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>

#include "jobfile/raster_buffers.h"

namespace halvex {
namespace {

// Checks how pass count, FeatherType and ImageMode select the band window, the tail band count and
// the feed steps of a job plan. The fixture's JobPlan and StepTable are shared with the
// PassGeometry under test: Job() writes the three inputs into the plan, the geometry's setters
// leave their results in it, and the tests read them back there. The expected values come from a
// table of rows, from relations between the fields, and from the key texts of the step table.
// Further tests use inputs that have no row, repeat a call, and check the 32-bit product behind
// the base step.
StepTable DefaultSteps() {
  StepTable t;
  for (size_t p = 0; p < kStepCount; ++p) t.Steps[p] = ParseLeadingInteger(kStepKeys[p].Default);
  return t;
}

class PassGeometryTest : public ::testing::Test {
 protected:
  // The values the geometry is chosen by, in the plan being built; the rest stays as it was.
  void Job(int32_t passes, uint8_t feather, uint8_t mode) {
    job_.PassCount = passes;
    job_.FeatherType = feather;
    job_.ImageMode = mode;
    job_.Describe();
  }
  void RunAll() {
    geometry_.SetPassGeometry();
    geometry_.SetTailBandCount();
    geometry_.SetBaseFeedStep();
  }

  JobPlan job_;
  StepTable steps_ = DefaultSteps();
  // Declared last because members are built in declaration order and this one takes the other two.
  // Tests write to job_ and steps_ after construction and rely on the geometry seeing the change.
  PassGeometry geometry_{job_, steps_};
};

// Rows are filled by position, so the order of the fields matters. BaseFeedStep is the finished
// product, StepMultiplier included: 231 * 36 = 8316 for 8 sharp passes in one layer. StepPosition
// is an index into StepTable::Steps, not a step.
struct GeometryRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const GeometryRow& r) { return os << r.Name; }
  int32_t Passes;
  uint8_t Feather;
  uint8_t Mode;
  int32_t BandRows, SplitRow, FeedRows, KeptRows, MaskRows;
  uint8_t TailBands;
  int32_t BaseFeedStep;
  size_t StepPosition;
};

class GeometryCaseTest : public PassGeometryTest,
                         public ::testing::WithParamInterface<GeometryRow> {};

TEST_P(GeometryCaseTest, SetsTheRowOfTheTables) {
  const GeometryRow& r = GetParam();
  Job(r.Passes, r.Feather, r.Mode);
  job_.SplitRow = -1;  // single-layer rows leave it as it was
  RunAll();
  EXPECT_EQ(job_.BandRows, r.BandRows);
  EXPECT_EQ(job_.SplitRow, r.SplitRow);
  EXPECT_EQ(job_.FeedRows, r.FeedRows);
  EXPECT_EQ(job_.KeptRows, r.KeptRows);
  EXPECT_EQ(job_.MaskRows, r.MaskRows);
  EXPECT_EQ(job_.TailBandCount, r.TailBands);
  EXPECT_EQ(job_.StepMultiplier, 36);
  EXPECT_EQ(geometry_.BaseFeedStep(), r.BaseFeedStep);
  // The default steps all differ, so a neighbouring position cannot pass by chance. A missing row
  // would give nullopt, which equals no number.
  EXPECT_EQ(geometry_.TableFeedStep(), steps_.Steps[r.StepPosition]);
}

// In these rows StepPosition counts six positions per pass count, two per FeatherType and one more
// for two layers. 10 passes with FeatherType 2 in mode 9 give 12 + 4 + 1 = 17.
INSTANTIATE_TEST_SUITE_P(
    Table, GeometryCaseTest,
    ::testing::Values(
        GeometryRow{"Pass8Sharp_KCMY", 8, 0, 1, 89, -1, 59, 649, 30, 9, 8316, 6},
        GeometryRow{"Pass8Sharp_KCMYWWWW", 8, 0, 5, 89, 44, 29, 667, 15, 18, 3204, 7},
        // Modes outside 1-4, valid or not, count as two-layer modes.
        GeometryRow{"Mode0IsTwoLayer", 8, 0, 0, 89, 44, 29, 667, 15, 18, 3204, 7},
        GeometryRow{"Mode13IsTwoLayer", 8, 0, 13, 89, 44, 29, 667, 15, 18, 3204, 7},
        GeometryRow{"Pass16GaussianTwoLayerFeedsZero", 16, 2, 12, 179, 90, 75, 2775, 15, 34, 0, 23},
        GeometryRow{"Pass16SmoothSingle", 16, 1, 4, 179, -1, 159, 2703, 21, 17, 72 * 36, 20},
        GeometryRow{"Pass4SharpSingle", 4, 0, 2, 179, -1, 143, 572, 36, 5, 487 * 36, 0},
        GeometryRow{"Pass10GaussianTwoLayer", 10, 2, 9, 179, 89, 69, 1725, 21, 22, 15 * 36, 17}),
    [](const auto& p) { return std::string(p.param.Name); });

// Checks that do not restate the tables: relations that every row holds, so a mistyped entry
// shows.
TEST_F(PassGeometryTest, EveryRowKeepsItsWindowInsideTheSourcePlanes) {
  for (int32_t passes : {4, 8, 10, 16}) {
    for (uint8_t feather = 0; feather < 3; ++feather) {
      // One mode of each kind is enough: 1 takes the single-layer rows, 5 the two-layer rows.
      for (uint8_t mode : {1, 5}) {
        Job(passes, feather, mode);
        geometry_.SetPassGeometry();
        SCOPED_TRACE(std::to_string(passes) + " passes, FeatherType " + std::to_string(feather) +
                     ", mode " + std::to_string(mode));
        EXPECT_LE(job_.KeptRows + job_.FeedRows, static_cast<int32_t>(kSourceRows));
        // The kept rows are a whole number of feeds, as in 649 = 11 * 59 or 2775 = 37 * 75.
        EXPECT_EQ(job_.KeptRows % job_.FeedRows, 0);
        EXPECT_LE(job_.MaskRows, 200);
        EXPECT_GT(job_.FeedRows, 0);
        if (mode == 1) {
          // A single-layer mask covers what the band has beyond one feed: 89 - 59 = 30 at 8
          // passes. 16 passes have one row more: 179 - 159 + 1 = 21.
          EXPECT_EQ(job_.MaskRows, job_.BandRows - job_.FeedRows + (passes == 16 ? 1 : 0));
        } else {
          EXPECT_LT(job_.SplitRow, job_.BandRows);
        }
      }
    }
  }
}

TEST_F(PassGeometryTest, TableFeedStepTakesThePositionOfItsKey) {
  // Each step now tells its own position: a feed step of 1007 came from position 7, whose key the
  // loop then looks up.
  for (size_t p = 0; p < kStepCount; ++p) steps_.Steps[p] = static_cast<int32_t>(1000 + p);
  for (int32_t passes : {4, 8, 10, 16}) {
    for (uint8_t feather = 0; feather < 3; ++feather) {
      for (uint8_t mode : {1, 7}) {
        Job(passes, feather, mode);
        const std::string key(
            kStepKeys[static_cast<size_t>(*geometry_.TableFeedStep() - 1000)].Key);
        EXPECT_EQ(key.substr(0, key.find("PASS")), std::to_string(passes)) << key;
        EXPECT_EQ(key.find("KCMY+WW") != std::string::npos, mode == 7) << key;
        // The blanks on both sides keep whole words apart, but " Smooth " is also found inside "
        // Gaussian Smooth ", so FeatherType 1 needs the extra check below.
        const char* featherNames[] = {" Sharp edges ", " Smooth ", " Gaussian Smooth "};
        EXPECT_NE(key.find(featherNames[feather]), std::string::npos) << key;
        if (feather == 1) {
          EXPECT_EQ(key.find("Gaussian"), std::string::npos) << key;
        }
      }
    }
  }
}

struct OutsideRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const OutsideRow& r) { return os << r.Name; }
  int32_t Passes;
  uint8_t Feather;
};

class OutsideTablesTest : public PassGeometryTest,
                          public ::testing::WithParamInterface<OutsideRow> {};

TEST_P(OutsideTablesTest, ChangesNothingButTheBaseMultiplier) {
  // Starts from a valid row, so that the plan holds known values which a wrong write would change.
  Job(8, 0, 1);
  RunAll();
  const JobPlan& before = job_;
  // Copied here because `before` is only another name for job_ and changes along with it.
  const int32_t band = before.BandRows, feed = before.FeedRows, kept = before.KeptRows,
                mask = before.MaskRows, base = before.StepBase;
  const uint8_t tail = before.TailBandCount;

  Job(GetParam().Passes, GetParam().Feather, 5);
  // Any value but 36 would do: it shows that SetBaseFeedStep writes the multiplier itself.
  job_.StepMultiplier = 72;
  geometry_.SetPassGeometry();
  // No table row: the sequences keep the feed step they sent last.
  EXPECT_EQ(geometry_.TableFeedStep(), std::nullopt);
  if (GetParam().Passes == 8) {
    // Only the FeatherType is outside: the tail band count does not depend on it.
    geometry_.SetTailBandCount();
    // Mode 5 has two layers, so the count moves from the 9 of the first run to 18, although
    // FeatherType has no row.
    EXPECT_EQ(job_.TailBandCount, 18);
  } else {
    geometry_.SetTailBandCount();
    EXPECT_EQ(job_.TailBandCount, tail);
  }
  geometry_.SetBaseFeedStep();
  EXPECT_EQ(std::tie(job_.BandRows, job_.FeedRows, job_.KeptRows, job_.MaskRows, job_.StepBase),
            std::tie(band, feed, kept, mask, base));
  // The first run was single-layer and the second had no row, so neither wrote a split.
  EXPECT_EQ(job_.SplitRow, 0);
  // The base step's multiplier and product are set without a row too.
  EXPECT_EQ(job_.StepMultiplier, 36);
  EXPECT_EQ(geometry_.BaseFeedStep(), base * 36);
}

INSTANTIATE_TEST_SUITE_P(Table, OutsideTablesTest,
                         ::testing::Values(OutsideRow{"Pass0", 0, 0}, OutsideRow{"Pass6", 6, 1},
                                           OutsideRow{"FeatherType3", 8, 3},
                                           OutsideRow{"FeatherType255", 8, 255}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(PassGeometryTest, RepeatedCallsGiveTheSameValues) {
  Job(8, 0, 5);
  geometry_.SetPassGeometry();
  const JobPlan& j = job_;
  // make_tuple copies the values; std::tie would hold references and compare the plan with itself.
  const auto first = std::make_tuple(j.BandRows, j.SplitRow, j.FeedRows, j.KeptRows, j.MaskRows);
  geometry_.SetPassGeometry();
  EXPECT_EQ(std::make_tuple(j.BandRows, j.SplitRow, j.FeedRows, j.KeptRows, j.MaskRows), first);
}

TEST(WrappingProductTest, WrapsLikeThe32BitStepField) {
  EXPECT_EQ(WrappingProduct(231, 36), 8316);
  EXPECT_EQ(WrappingProduct(-55, 72), -3960);
  // 0x40000000 * 4 is 2^32, whose low 32 bits are 0. The last case gives 2^31, one past the
  // largest int32_t, and wraps back to the minimum; a plain signed product would be undefined
  // there.
  EXPECT_EQ(WrappingProduct(0x40000000, 4), 0);
  EXPECT_EQ(WrappingProduct(std::numeric_limits<int32_t>::min(), -1),
            std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace halvex
