// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using test::MakeRig;
using test::RasterRig;

// Tests which source rows ComposeBand puts in the band: band row r takes window row r x 8 of the
// plane that the image mode assigns to the channel. The fixture fills the source planes with
// position-dependent bytes and the band with kUntouched, the parameterised test sets the mode,
// BandRows and SplitRow, and CheckBand holds the result against ExpectedPlane, which states the
// mode rules a second time. Separate tests cover blank window rows, a zero RowBytes and a byte
// comparison with reference::ComposeBand.
constexpr uint8_t kUntouched = 0xA5;
constexpr uint32_t kRowBytes = 40;

// Which source plane feeds a channel in one layer; -1 where the layer leaves the channel.
using PlaneOf = std::array<int, 8>;
constexpr PlaneOf kNone = {-1, -1, -1, -1, -1, -1, -1, -1};
// Channels 4 to 7 each have a plane of their own, 2 to 5, whereas the tables below feed several
// channels from one plane.
constexpr PlaneOf kKcmy = {-1, -1, -1, -1, 2, 3, 4, 5};
constexpr PlaneOf kWwww = {1, 1, 1, 1, -1, -1, -1, -1};
constexpr PlaneOf kWw = {-1, -1, 1, 1, -1, -1, -1, -1};
constexpr PlaneOf kVv = {0, 0, -1, -1, -1, -1, -1, -1};
constexpr PlaneOf kW01 = {1, 1, -1, -1, -1, -1, -1, -1};

struct ModeCase {
  std::string Name;
  uint8_t Mode;
  PlaneOf First;   // single-layer: rows 0 to B - 1; two-layer: rows S to B - 1
  PlaneOf Second;  // two-layer: rows 0 to S (0 to S - 1 in mode 7)
  int32_t BandRows;
  // Single-layer cases carry a value here too, but ExpectedPlane ignores it for modes 1 to 4.
  int32_t SplitRow;
};

// The plane band row `r` of `channel` must come from, or none when it is left as it was.
std::optional<int> ExpectedPlane(const ModeCase& c, int channel, int r) {
  const int b = c.BandRows, s = c.SplitRow;
  if (c.Mode >= 1 && c.Mode <= 4) {
    if (r < b && c.First[channel] >= 0) return c.First[channel];
    return std::nullopt;
  }
  if (c.Mode < 1 || c.Mode > 12) return std::nullopt;
  // Row S can belong to both layers: in mode 5 with B = 89 and S = 44, row 44 goes to channels 4
  // to 7 from the first layer and to channels 0 to 3 from the second. Returning early is sound
  // because no case gives one channel to both layers.
  if (r >= s && r < b && c.First[channel] >= 0) return c.First[channel];
  const int secondLast = c.Mode == 7 ? s - 1 : s;
  // The second layer is bounded by the 90 rows of a channel and not by BandRows: B = 30 and S = 60
  // in mode 8 still cover rows 0 to 60. In mode 7 a split of 0 makes secondLast -1, so no row
  // qualifies.
  if (r <= secondLast && r < 90 && c.Second[channel] >= 0) return c.Second[channel];
  return std::nullopt;
}

// Every source byte names its plane, window row and column, so a wrong source shows.
uint8_t SourceByte(int plane, int windowRow, int j) {
  // The cast keeps the low eight bits. Plane 2, window row 8, byte 0 gives 1 + 82 + 56 = 139,
  // which channel 4 must show in band row 1 in mode 1.
  return static_cast<uint8_t>(1 + plane * 41 + windowRow * 7 + j * 13);
}

class ComposeBandTest : public ::testing::TestWithParam<ModeCase> {
 protected:
  void SetUp() override {
    rig_ = MakeRig();
    rig_->ChangePlan([](JobPlan& plan) {
      plan.RowBytes = kRowBytes;
      plan.PassCount = 8;
    });
    // The loop runs one byte past RowBytes, so a copy that is too long brings source data into the
    // byte that CheckBand expects untouched.
    for (int p = 0; p < 6; ++p)
      for (int w = 0; w < 760; ++w)
        for (uint32_t j = 0; j <= kRowBytes; ++j)
          rig_->buffers.SourceRow(p, w)[j] = SourceByte(p, w, j);
    std::memset(rig_->buffers.BandPlanes(), kUntouched, kChannelCount * kBandPlaneSize);
  }

  // Visits all 90 rows of the eight channels, not just the composed ones, so a write to a wrong
  // row or channel fails as well as a missing one.
  void CheckBand(const ModeCase& c) {
    for (int k = 0; k < 8; ++k)
      for (int r = 0; r < 90; ++r) {
        const uint8_t* row = rig_->buffers.BandRow(k, r);
        const std::optional<int> plane = ExpectedPlane(c, k, r);
        for (uint32_t j = 0; j < kRowBytes; ++j) {
          const uint8_t want = plane ? SourceByte(*plane, r * 8, j) : kUntouched;
          ASSERT_EQ(row[j], want) << "channel " << k << " row " << r << " byte " << j;
        }
        ASSERT_EQ(row[kRowBytes], kUntouched) << "byte RowBytes of channel " << k << " row " << r;
      }
  }

  std::unique_ptr<RasterRig> rig_;
};

TEST_P(ComposeBandTest, WritesTheModesChannelsFromTheirPlanes) {
  const ModeCase& c = GetParam();
  rig_->ChangePlan([&](JobPlan& p) {
    p.ImageMode = c.Mode;
    p.BandRows = c.BandRows;
    p.SplitRow = c.SplitRow;
  });
  rig_->pipeline.ComposeBand();
  CheckBand(c);
}

// When S equals B, as in the 40/40 case, the first layer has no row with r >= 40 and r < 40, while
// the second still writes rows 0 to 40.
INSTANTIATE_TEST_SUITE_P(
    ByMode, ComposeBandTest,
    ::testing::Values(ModeCase{"Kcmy", 1, kKcmy, kNone, 89, 44},
                      ModeCase{"Wwww", 2, kWwww, kNone, 89, 44},
                      ModeCase{"Ww", 3, kWw, kNone, 89, 44}, ModeCase{"Vv", 4, kVv, kNone, 89, 44},
                      ModeCase{"KcmyWwww", 5, kKcmy, kWwww, 89, 44},
                      ModeCase{"WwwwKcmy", 6, kWwww, kKcmy, 89, 44},
                      ModeCase{"KcmyWwLeavesRowSToColour", 7, kKcmy, kWw, 89, 44},
                      ModeCase{"WwKcmy", 8, kWw, kKcmy, 89, 44},
                      ModeCase{"KcmyVv", 9, kKcmy, kVv, 89, 44},
                      ModeCase{"VvKcmy", 10, kVv, kKcmy, 89, 44},
                      ModeCase{"WwVvTakesWhiteForBothPairs", 11, kWw, kW01, 89, 44},
                      ModeCase{"VvWwTakesWhiteForBothPairs", 12, kW01, kWw, 89, 44},
                      ModeCase{"ModeZeroWritesNothing", 0, kNone, kNone, 89, 44},
                      ModeCase{"ModeThirteenWritesNothing", 13, kNone, kNone, 89, 44},
                      ModeCase{"SingleLayerNoRows", 1, kKcmy, kNone, 0, 44},
                      ModeCase{"Mode7SplitZeroWritesNoWhite", 7, kKcmy, kWw, 89, 0},
                      ModeCase{"Mode5SplitZeroWritesRowZero", 5, kKcmy, kWwww, 89, 0},
                      ModeCase{"SplitAtBandRowsFirstLayerEmpty", 6, kWwww, kKcmy, 40, 40},
                      ModeCase{"SplitPastBandRowsSecondLayerStillWritten", 8, kWw, kKcmy, 30, 60},
                      ModeCase{"Mode7SplitPastBandRows", 7, kKcmy, kWw, 30, 60},
                      // Geometries that do not fit: rows from 90 on are not composed, so the
                      // channel after a written one keeps its bytes.
                      ModeCase{"TooManyBandRowsStopAtTheChannel", 3, kWw, kNone, 179, 89},
                      ModeCase{"SplitPastTheChannelStopsAtIt", 5, kKcmy, kWwww, 89, 95}),
    [](const auto& row) { return row.param.Name; });

// Band row r is window row r x 8: rows 87 and 88 read window rows 696 and 704, which a window
// filled up to row 695 leaves at the zeros of the job-start clear.
TEST(ComposeBand, WindowRowsPastTheFilledOnesGiveBlankBandRows) {
  auto rig = MakeRig();
  rig->ChangePlan([](JobPlan& p) {
    p.RowBytes = kRowBytes;
    p.PassCount = 8;
    p.ImageMode = 1;
    p.BandRows = 89;
  });
  // Mode 1 reads planes 2 to 5 only. Band row 86 reads window row 688, the last multiple of 8 that
  // is filled here.
  for (int p = 2; p < 6; ++p)
    for (int w = 0; w <= 695; ++w) std::memset(rig->buffers.SourceRow(p, w), 0xFF, kRowBytes);
  // With the band preset to 0x11, zeros in rows 87 and 88 show that blank source rows are copied
  // and not skipped.
  std::memset(rig->buffers.BandPlanes(), 0x11, kChannelCount * kBandPlaneSize);
  rig->pipeline.ComposeBand();
  for (int k = 4; k < 8; ++k) {
    EXPECT_EQ(rig->buffers.BandRow(k, 86)[0], 0xFF);
    EXPECT_EQ(rig->buffers.BandRow(k, 87)[0], 0x00);
    EXPECT_EQ(rig->buffers.BandRow(k, 88)[kRowBytes - 1], 0x00);
  }
}

TEST(ComposeBand, RowBytesZeroWritesNothing) {
  auto rig = MakeRig();
  rig->ChangePlan([](JobPlan& p) {
    p.RowBytes = 0;
    p.PassCount = 8;
    p.ImageMode = 5;
    p.BandRows = 89;
    p.SplitRow = 44;
  });
  // The source is nonzero and the band is left as a fresh rig has it, which the loop below expects
  // to be zero, so a copied byte would show.
  std::memset(rig->buffers.SourcePlanes(), 0x77, kSourcePlaneCount * kSourcePlaneSize / 8);
  rig->pipeline.ComposeBand();
  for (size_t i = 0; i < kChannelCount * kBandPlaneSize; i += 997)
    ASSERT_EQ(rig->buffers.BandPlanes()[i], 0) << i;
}

// The copies at full width against the literal byte loop, for every mode.
TEST(ComposeBand, MatchesTheLiteralFormAtFullWidth) {
  auto fast = MakeRig();
  auto literal = MakeRig();
  std::mt19937 rng(3);
  // Only window rows 0, 8 and so on to 704 are filled, the ones that band rows 0 to 88 read.
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t w = 0; w < 89 * 8; w += 8) {
      test::FillRandom(fast->buffers.SourceRow(p, w), kRowBytesMax, rng);
      std::memcpy(literal->buffers.SourceRow(p, w), fast->buffers.SourceRow(p, w), kRowBytesMax);
    }
  for (uint8_t mode = 0; mode <= 13; ++mode) {
    for (RasterRig* rig : {fast.get(), literal.get()}) {
      rig->SetWidth(14200);
      rig->SetPrintGeometry(mode);
      // Cleared for each mode, since bytes left by the previous mode could hide a channel that the
      // fast form failed to write.
      std::memset(rig->buffers.BandPlanes(), 0, kChannelCount * kBandPlaneSize);
    }
    fast->pipeline.ComposeBand();
    reference::ComposeBand(literal->job, literal->buffers);
    ASSERT_EQ(std::memcmp(fast->buffers.BandPlanes(), literal->buffers.BandPlanes(),
                          kChannelCount * kBandPlaneSize),
              0)
        << "mode " << int(mode);
  }
}

}  // namespace
}  // namespace halvex
