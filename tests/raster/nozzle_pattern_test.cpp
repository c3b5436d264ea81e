// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "raster/head_layout.h"
#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using test::MakeRig;

// The pattern is built once over random bytes before each test, so leftovers of earlier contents
// show as wrong values.
class NozzlePatternTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_ = MakeRig();
    // What a print band leaves behind.
    std::mt19937 rng(9);
    test::FillRandom(rig_->buffers.TransferBuffer(), 16000 * kColumnBytes, rng);
    test::FillRandom(rig_->buffers.BandPlanes(), kChannelCount * kBandPlaneSize, rng);
    rig_->pipeline.BuildNozzlePattern();
  }
  const uint8_t* Column(size_t n) { return rig_->buffers.TransferColumn(n); }
  std::unique_ptr<test::RasterRig> rig_;
};

TEST_F(NozzlePatternTest, BarsSitAtTheirColumns) {
  // Channel 7 owns bytes 315 to 359. Its bar runs from column 1000 to 1800 inclusive, moving from
  // the lowest bit pair, 0x03, to the highest, 0xC0.
  EXPECT_EQ(Column(1000)[315], 0x03);
  EXPECT_EQ(Column(1199)[315], 0x03);
  EXPECT_EQ(Column(1200)[315], 0x0C);  // the shared column belongs to the later step
  EXPECT_EQ(Column(1800)[359], 0xC0);
  // Channel 6 starts at 2000 + 64, its ascending head offset added to a multiple of 1000.
  for (size_t b = 270; b < 315; ++b) {
    EXPECT_EQ(Column(2063)[b], 0) << b;
    EXPECT_EQ(Column(2064)[b], 0x03) << b;
  }
  // Channel 0 ends the pattern: 8000 + 904 + 800 = 9704.
  EXPECT_EQ(Column(9704)[44], 0xC0);
  for (size_t b = 0; b < kColumnBytes; ++b) {
    EXPECT_EQ(Column(999)[b], 0);
    EXPECT_EQ(Column(1801)[b], 0);
  }
}

TEST_F(NozzlePatternTest, EveryColumnHoldsAtMostOneChannelWithOneValue) {
  for (size_t n = 0; n < NozzleCheckColumns + 500; ++n) {
    int blocksUsed = 0;
    for (size_t k = 0; k < 8; ++k) {
      const uint8_t* block = Column(n) + 45 * k;
      // A zero first byte marks the block as unused, so its other 44 bytes must be zero as well.
      if (block[0] == 0) {
        for (size_t i = 0; i < 45; ++i) ASSERT_EQ(block[i], 0) << n;
        continue;
      }
      ++blocksUsed;
      for (size_t i = 0; i < 45; ++i) ASSERT_EQ(block[i], block[0]) << n;
    }
    ASSERT_LE(blocksUsed, 1) << n;
    if (n >= 9705) {
      ASSERT_EQ(blocksUsed, 0) << n;
    }
  }
}

TEST_F(NozzlePatternTest, ReplacesTheBuffersAndMatchesTheLiteralForm) {
  auto literal = MakeRig();
  reference::BuildNozzlePattern(literal->buffers);
  EXPECT_EQ(std::memcmp(rig_->buffers.TransferBuffer(), literal->buffers.TransferBuffer(),
                        kTransferBufferSize),
            0);
  // Building the pattern must also wipe the band planes that SetUp filled.
  for (size_t i = 0; i < kChannelCount * kBandPlaneSize; ++i)
    ASSERT_EQ(rig_->buffers.BandPlanes()[i], 0) << i;
  // A second build over its own output must change nothing, which fails if bars are merged into
  // old bytes.
  rig_->pipeline.BuildNozzlePattern();
  EXPECT_EQ(std::memcmp(rig_->buffers.TransferBuffer(), literal->buffers.TransferBuffer(),
                        kTransferBufferSize),
            0);
}

}  // namespace
}  // namespace halvex
