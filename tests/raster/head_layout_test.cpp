// SPDX-License-Identifier: Apache-2.0
#include "raster/head_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using kernels::KernelLevel;
using test::MakeRig;
using test::RasterRig;

// Tests the layout that spreads the packed nozzle planes over transfer columns, where channel k
// owns the 45 bytes from 45 x k and is shifted by its own column offset. LayoutFacts builds a band
// of tagged bytes, lays it out and checks chosen columns by hand for both orders, for the low
// channels and for an unknown direction. LayoutWidthTest then compares random bands with
// reference::LayoutBand at each kernel level listed here, and reverses the last layout to recover
// the nozzle planes.
constexpr KernelLevel kLevels[] = {KernelLevel::Portable, KernelLevel::Sse2, KernelLevel::Avx2};

TEST(HeadLayoutTable, OffsetsAndOrders) {
  // The mirrored offsets are these subtracted from 904, so channel 2 moves from 624 to 280 and
  // channels 0 and 7 swap ends.
  const uint32_t ascending[8] = {904, 840, 624, 560, 344, 280, 64, 0};
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(ChannelColumnOffset(ColumnOrder::Ascending, k), ascending[k]);
    EXPECT_EQ(ChannelColumnOffset(ColumnOrder::Mirrored, k), 904 - ascending[k]);
  }
  // The arguments are print direction and toggle. The toggle matters only for direction 1, and
  // direction 2 has no order at all.
  EXPECT_EQ(LayoutColumnOrder(0, 1), ColumnOrder::Ascending);
  EXPECT_EQ(LayoutColumnOrder(1, 0), ColumnOrder::Ascending);
  EXPECT_EQ(LayoutColumnOrder(1, 1), ColumnOrder::Mirrored);
  EXPECT_EQ(LayoutColumnOrder(2, 0), std::nullopt);
}

// A band whose nozzle byte i of image column j in channel k is Tag(k, i, j), never zero in the
// bytes that packing fills (22 to 44), zero below as after every pack.
uint8_t Tag(size_t k, size_t i, size_t j) {
  // The remainder is 0 to 254, so adding 1 keeps it nonzero: Tag(7, 22, 0) is 1 + 337 % 255 = 83.
  return i < 22 ? 0 : static_cast<uint8_t>(1 + (k * 45 + i + j * 7) % 255);
}

class LayoutFacts : public ::testing::Test {
 protected:
  void Build(uint32_t columns, uint8_t direction, int32_t toggle) {
    rig_ = MakeRig();
    rig_->SetWidth(columns);
    rig_->SetPrintDirection(direction);
    rig_->directionToggle = toggle;
    for (size_t k = 0; k < 8; ++k)
      for (size_t i = 0; i < 45; ++i)
        for (size_t j = 0; j < columns; ++j) rig_->buffers.NozzleRow(k, i)[j] = Tag(k, i, j);
    // 0xEE marks columns that the layout has not touched. The 3000 columns cover the widest band
    // built here, 2000 + 904 = 2904.
    std::memset(rig_->buffers.TransferBuffer(), 0xEE, 3000 * kColumnBytes);
  }
  const uint8_t* Column(size_t n) { return rig_->buffers.TransferColumn(n); }
  bool BlockZero(size_t n, size_t k) {
    for (size_t i = 0; i < 45; ++i)
      if (Column(n)[45 * k + i] != 0) return false;
    return true;
  }
  std::unique_ptr<RasterRig> rig_;
};

TEST_F(LayoutFacts, AscendingHundredColumns) {
  Build(100, 0, 0);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  // Channel 7 has offset 0 and its block starts at byte 45 x 7 = 315. Channel 0 starts 904 columns
  // later, so 100 image columns end at transfer column 1003.
  for (size_t i = 22; i < 45; ++i) {
    EXPECT_EQ(Column(0)[315 + i], Tag(7, i, 0));
    EXPECT_EQ(Column(904)[i], Tag(0, i, 0));
  }
  for (size_t n = 100; n <= 1003; ++n) ASSERT_TRUE(BlockZero(n, 7)) << n;
  for (size_t n = 0; n <= 903; ++n) ASSERT_TRUE(BlockZero(n, 0)) << n;
  EXPECT_EQ(Column(1004)[0], 0xEE);  // past the band's columns
}

TEST_F(LayoutFacts, MirroredHundredColumns) {
  Build(100, 1, 1);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  // In mirrored order image column j lands at offset + 99 - j. For channel 0 with offset 0, column
  // 0 goes to 99 and column 98 to 1; for channel 7 with offset 904, column 0 goes to 1003.
  for (size_t i = 22; i < 45; ++i) {
    EXPECT_EQ(Column(99)[i], Tag(0, i, 0));
    EXPECT_EQ(Column(1003)[315 + i], Tag(7, i, 0));
    EXPECT_EQ(Column(1)[i], Tag(0, i, 98));
  }
  EXPECT_TRUE(BlockZero(0, 0));
  // Image column 99 is nowhere: every channel's first column stays zero.
  for (size_t k = 0; k < 8; ++k)
    EXPECT_TRUE(BlockZero(ChannelColumnOffset(ColumnOrder::Mirrored, k), k)) << k;
}

TEST_F(LayoutFacts, OneColumnIsPlacedAscendingOnly) {
  Build(1, 1, 1);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  // The mirrored order leaves out the last image column, which here is the only one, so the 1 +
  // 904 transfer columns are cleared and nothing is placed in them.
  for (size_t n = 0; n < 905; ++n)
    for (size_t b = 0; b < kColumnBytes; ++b) ASSERT_EQ(Column(n)[b], 0) << n;
  rig_->directionToggle = 0;
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  for (size_t k = 0; k < 8; ++k)
    EXPECT_EQ(Column(ChannelColumnOffset(ColumnOrder::Ascending, k))[45 * k + 30], Tag(k, 30, 0));
}

TEST_F(LayoutFacts, LowChannelsLeaveTheColourBlocksZero) {
  Build(500, 0, 0);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  // A copy is needed because the second layout overwrites the same buffer. The full layout has
  // just filled blocks 4 to 7, so zeros from byte 4 x 45 = 180 on show that the low layout clears
  // whole columns.
  std::vector<uint8_t> all(rig_->buffers.TransferBuffer(),
                           rig_->buffers.TransferBuffer() + 1404 * kColumnBytes);
  rig_->pipeline.LayoutBandLowChannels(rig_->directionToggle);
  for (size_t n = 0; n < 1404; ++n)
    for (size_t b = 0; b < kColumnBytes; ++b)
      ASSERT_EQ(Column(n)[b], b < 180 ? all[n * kColumnBytes + b] : 0) << n << " " << b;
}

TEST_F(LayoutFacts, UnknownDirectionSendsTheClearedRegion) {
  Build(300, 2, 0);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  // The band still spans 300 + 904 = 1204 columns. They go from 0xEE to zero without receiving a
  // nozzle byte, and column 1204 is left alone.
  for (size_t n = 0; n < 1204; ++n)
    for (size_t b = 0; b < kColumnBytes; ++b) ASSERT_EQ(Column(n)[b], 0) << n;
  EXPECT_EQ(Column(1204)[0], 0xEE);
}

TEST_F(LayoutFacts, ANarrowerBandClearsOnlyItsOwnColumns) {
  Build(2000, 0, 0);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  const uint8_t wideByte = Column(2500)[45 * 0 + 30];  // channel 0, image column 1596
  ASSERT_EQ(wideByte, Tag(0, 30, 1596));
  // The new width reduces the region to 100 + 904 = 1004 columns. Column 2500 lies beyond it and
  // keeps the byte of the wide band, so data past a band's own columns may be stale.
  rig_->SetWidth(100);
  rig_->pipeline.LayoutBand(rig_->directionToggle);
  EXPECT_TRUE(BlockZero(1003, 7));
  EXPECT_EQ(Column(2500)[30], wideByte);
}

// Random packed bands of every width class, both orders, all channels and the low channels,
// against the literal layout; then laid out bands un-laid give their nozzle planes back.
using LayoutCase =
    std::tuple<uint32_t, int /*direction 0, 1 forward, 1 return, 2*/, size_t, bool /*blanks*/>;

class LayoutWidthTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutWidthTest, MatchesTheLiteralFormAndUnlaysToThePlanes) {
  const auto [columns, pass, channels, blanks] = GetParam();
  auto fast = MakeRig();
  auto literal = MakeRig();
  std::mt19937 rng(columns * 7 + pass);
  // The pass parameter folds direction and toggle into one number: 0 is direction 0, 1 and 2 are
  // direction 1 with toggle 0 and 1, and 3 is direction 2.
  const uint8_t direction = pass == 0 ? 0 : pass == 3 ? 2 : 1;
  for (RasterRig* rig : {fast.get(), literal.get()}) {
    rig->SetWidth(columns);
    rig->SetPrintDirection(direction);
    rig->directionToggle = pass == 2 ? 1 : 0;
  }
  test::FillPackedBand(literal->buffers, columns, rng);
  if (blanks) test::BlankStretches(literal->buffers, false, columns, rng);
  std::memcpy(fast->buffers.NozzlePlanes(), literal->buffers.NozzlePlanes(),
              kChannelCount * kNozzlePlaneSize);
  // Earlier contents of the transfer buffer, in the band's columns and past them.
  const size_t seen = literal->job.TransferColumns + 100;
  std::vector<uint8_t> before(seen * kColumnBytes);
  test::FillRandom(before.data(), before.size(), rng);
  std::memcpy(literal->buffers.TransferBuffer(), before.data(), before.size());
  reference::LayoutBand(literal->job, literal->directionToggle, literal->buffers, channels);
  for (KernelLevel level : kLevels) {
    SCOPED_TRACE(kernels::KernelLevelName(kernels::SupportedLevel(level)));
    fast->pipeline.SetKernelLevel(level);
    // Each level starts from the same old contents, otherwise a byte that one level failed to
    // write could still be right from the level before.
    std::memcpy(fast->buffers.TransferBuffer(), before.data(), before.size());
    if (channels == 8)
      fast->pipeline.LayoutBand(fast->directionToggle);
    else
      fast->pipeline.LayoutBandLowChannels(fast->directionToggle);
    for (size_t n = 0; n < seen; ++n)
      ASSERT_EQ(std::memcmp(fast->buffers.TransferColumn(n), literal->buffers.TransferColumn(n),
                            kColumnBytes),
                0)
          << "column " << n;
  }
  // Direction 2 places nothing, so there is nothing to recover from the transfer buffer.
  if (direction == 2) return;
  std::vector<uint8_t> planes(fast->buffers.NozzlePlanes(),
                              fast->buffers.NozzlePlanes() + kChannelCount * kNozzlePlaneSize);
  // Zeroed so that matching bytes can only have come out of the transfer buffer, which still holds
  // the layout of the last kernel level.
  std::memset(fast->buffers.NozzlePlanes(), 0, kChannelCount * kNozzlePlaneSize);
  reference::UnlayoutBand(fast->job, fast->directionToggle, fast->buffers, channels);
  // The mirrored pass leaves out the last image column; un-laying cannot bring it back.
  const size_t back = pass == 2 && columns > 0 ? columns - 1 : columns;
  for (size_t k = 0; k < channels; ++k)
    for (size_t i = 0; i < kNozzleBytes; ++i)
      ASSERT_EQ(std::memcmp(fast->buffers.NozzleRow(k, i),
                            planes.data() + k * kNozzlePlaneSize + i * kNozzleColumnsMax, back),
                0)
          << "channel " << k << " nozzle byte " << i;
}

// Test names must be unique, so each parameter adds its part: width 17, pass 2, four channels and
// blanks give Columns17ReturnLowWithBlanks.
std::string LayoutCaseName(const ::testing::TestParamInfo<LayoutCase>& row) {
  static constexpr const char* kPasses[] = {"Unidirectional", "Forward", "Return", "NoDirection"};
  return "Columns" + std::to_string(std::get<0>(row.param)) + kPasses[std::get<1>(row.param)] +
         (std::get<2>(row.param) == 8 ? "All" : "Low") +
         (std::get<3>(row.param) ? "WithBlanks" : "");
}

// The widths fall on both sides of 4, 16 and 32, where loops over 16-byte and 32-byte vectors
// leave tails of different lengths.
INSTANTIATE_TEST_SUITE_P(WidthClasses, LayoutWidthTest,
                         ::testing::Combine(::testing::Values(0u, 1u, 3u, 4u, 5u, 15u, 16u, 17u,
                                                              31u, 33u, 127u, 1001u, 14200u),
                                            ::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(size_t{8}, size_t{4}),
                                            ::testing::Bool()),
                         LayoutCaseName);

}  // namespace
}  // namespace halvex
