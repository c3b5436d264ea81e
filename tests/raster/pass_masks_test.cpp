// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using test::MakeRig;
using test::RasterRig;

// Tests the dithering masks in two stages: BuildMaskTable draws rows that keep more and more dots,
// and ApplyPassMasks applies such rows to the edges of a band. The table tests count kept dots,
// compare with the reference build and check that the draws repeat after a restart, since
// successive tables share one generator sequence. ApplyPassMasksTest skips the builder and gives
// two rigs the same random tables, then compares fast and reference results and checks the rules
// directly on bands of all-ones dots.
int KeptPositions(const uint8_t* maskRow) {
  int kept = 0;
  for (size_t b = 0; b < kMaskRowBytes; ++b) kept += std::popcount(maskRow[b]);
  // A dot is two bits and a kept dot has both set, so half the set bits is the number of dots, out
  // of 50 x 4 = 200 in a row.
  return kept / 2;
}

struct CountCase {
  std::string Name;
  uint8_t ImageMode;
  int32_t MaskRows;
  // These two counts are written as literals, so they also check the formula that the test applies
  // to each row.
  int FirstRowKeeps;
  int LastRowKeeps;
};

class MaskTableCounts : public ::testing::TestWithParam<CountCase> {};

// The plan's geometry: 8 passes, FeatherType 0.
TEST_P(MaskTableCounts, RowsKeepAGrowingNumberOfWholeDots) {
  const CountCase& c = GetParam();
  auto rig = MakeRig();
  rig->SetPrintGeometry(c.ImageMode);
  rig->pipeline.BuildMaskTable(rig->buffers.JobMaskTable());
  ASSERT_EQ(rig->job.MaskRows, c.MaskRows);
  const uint8_t* table = rig->buffers.JobMaskTable();
  EXPECT_EQ(KeptPositions(table), c.FirstRowKeeps);
  EXPECT_EQ(KeptPositions(table + kMaskRowBytes * (c.MaskRows - 1)), c.LastRowKeeps);
  for (int32_t i = 0; i < c.MaskRows; ++i) {
    const uint8_t* row = table + kMaskRowBytes * i;
    // Integer division rounds down. With 30 rows the first keeps 200 / 31 = 6 dots and the last
    // 6000 / 31 = 193; with 15 rows it is 200 / 16 = 12 and 3000 / 16 = 187. No row is empty or
    // full.
    EXPECT_EQ(KeptPositions(row), ((i + 1) * 200) / (c.MaskRows + 1)) << "row " << i;
    for (size_t b = 0; b < kMaskRowBytes; ++b)
      for (int d = 0; d < 4; ++d) {
        // A pair of 01 or 10 would cut a dot's two-bit value and change it instead of keeping or
        // dropping the dot.
        const int pair = (row[b] >> (2 * d)) & 3;
        ASSERT_TRUE(pair == 0 || pair == 3) << "row " << i << " byte " << b;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Geometries, MaskTableCounts,
                         ::testing::Values(CountCase{"SingleLayer", 1, 30, 6, 193},
                                           CountCase{"TwoLayer", 5, 15, 12, 187}),
                         [](const auto& row) { return row.param.Name; });

TEST(MaskTable, MatchesTheLiteralBuildAndRowsPastMaskRowsStay) {
  auto fast = MakeRig();
  auto literal = MakeRig();
  for (RasterRig* rig : {fast.get(), literal.get()}) {
    rig->SetPrintGeometry(1);
    // The marker fills the whole table in both rigs, so the full-size comparison also covers the
    // rows that the build must leave alone.
    std::memset(rig->buffers.BandMaskTable(), 0x5A, kMaskTableSize);
  }
  fast->pipeline.BuildMaskTable(fast->buffers.BandMaskTable());
  reference::BuildMaskTable(literal->job, literal->buffers, literal->masks,
                            literal->buffers.BandMaskTable());
  EXPECT_EQ(
      std::memcmp(fast->buffers.BandMaskTable(), literal->buffers.BandMaskTable(), kMaskTableSize),
      0);
  // Mode 1 has 30 mask rows, 0 to 29, so this is the first byte after the last one built.
  EXPECT_EQ(fast->buffers.BandMaskTable()[kMaskRowBytes * 30], 0x5A);
  // The next table continues the sequence, as the per-band tables of a job do.
  fast->pipeline.BuildMaskTable(fast->buffers.JobMaskTable());
  reference::BuildMaskTable(literal->job, literal->buffers, literal->masks,
                            literal->buffers.JobMaskTable());
  EXPECT_EQ(
      std::memcmp(fast->buffers.JobMaskTable(), literal->buffers.JobMaskTable(), kMaskTableSize),
      0);
}

TEST(MaskTable, TwoJobsDrawTheSameMasks) {
  auto rig = MakeRig();
  rig->SetPrintGeometry(5);
  std::vector<uint8_t> first;
  for (int job = 0; job < 2; ++job) {
    // Without the restart the second round would go on from where the first stopped and draw other
    // masks. The order job table, then band table has to be the same in both rounds too.
    rig->masks.Restart();
    rig->pipeline.BuildMaskTable(rig->buffers.JobMaskTable());
    rig->pipeline.BuildMaskTable(rig->buffers.BandMaskTable());
    std::vector<uint8_t> both(rig->buffers.JobMaskTable(),
                              rig->buffers.JobMaskTable() + kMaskTableSize);
    both.insert(both.end(), rig->buffers.BandMaskTable(),
                rig->buffers.BandMaskTable() + kMaskTableSize);
    if (job == 0)
      first = both;
    else
      EXPECT_EQ(both, first);
  }
  // The band table is drawn after the job table, so the two differ.
  EXPECT_NE(
      std::memcmp(rig->buffers.JobMaskTable(), rig->buffers.BandMaskTable(), kMaskRowBytes * 15),
      0);
}

TEST(MaskTable, NoMaskRowsBuildsNothing) {
  auto rig = MakeRig();
  // A pass count outside the tables selects no geometry, so MaskRows keeps its 0.
  rig->ChangePlan([](JobPlan& p) {
    p.PassCount = 3;
    PassGeometry(p, StepTable{}).SetPassGeometry();
  });
  ASSERT_EQ(rig->job.MaskRows, 0);
  std::memset(rig->buffers.JobMaskTable(), 0x5A, kMaskTableSize);
  rig->pipeline.BuildMaskTable(rig->buffers.JobMaskTable());
  for (size_t i = 0; i < kMaskTableSize; ++i) ASSERT_EQ(rig->buffers.JobMaskTable()[i], 0x5A);
}

TEST(MaskRow, PositionsBecomeTheirDotBits) {
  auto rig = MakeRig();
  int32_t* positions = rig->buffers.MaskPositions();
  // An entry of 0 stands for no dot: the cleared entries add no bits to the expected row.
  std::fill_n(positions, kMaskTableRows, 0);
  positions[0] = 1;
  positions[7] = 6;
  positions[199] = 199;
  // The work row starts with bits set, so the zeros expected below show that BuildMaskRow resets
  // it before adding dots.
  std::fill_n(rig->buffers.MaskRowWork(), kMaskRowBytes, 0xFFFFu);
  rig->pipeline.BuildMaskRow();
  for (size_t k = 0; k < kMaskRowBytes; ++k) {
    // Positions count from 1, four dots to an entry with the first in the high bits. Position 6 is
    // dot 5, which is entry 1, slot 1, or 0x30; position 199 is dot 198, which is entry 49, slot
    // 2, or 0x0C.
    const uint32_t want = k == 0 ? 0xC0 : k == 1 ? 0x30 : k == 49 ? 0x0C : 0;
    EXPECT_EQ(rig->buffers.MaskRowWork()[k], want) << "entry " << k;
  }
}

// Masks applied to a band of all-3 dots, checked against the literal form and its rules.
class ApplyPassMasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fast_ = MakeRig();
    literal_ = MakeRig();
    std::mt19937 rng(11);
    // The job and band tables get different random bytes, so using the wrong one of the two
    // changes the result.
    test::FillRandom(fast_->buffers.JobMaskTable(), kMaskTableSize, rng);
    test::FillRandom(fast_->buffers.BandMaskTable(), kMaskTableSize, rng);
    std::memcpy(literal_->buffers.JobMaskTable(), fast_->buffers.JobMaskTable(), kMaskTableSize);
    std::memcpy(literal_->buffers.BandMaskTable(), fast_->buffers.BandMaskTable(), kMaskTableSize);
  }

  // Sets both rigs alike and refills the band, which has to happen before each run because masks
  // are applied in place. FullChannelMask is set after the width and geometry, so the value given
  // here stands.
  void Prepare(uint8_t mode, uint8_t fullChannelMask, uint32_t pixelColumns, uint8_t fill) {
    for (RasterRig* rig : {fast_.get(), literal_.get()}) {
      rig->SetWidth(pixelColumns);
      rig->SetPrintGeometry(mode);
      rig->ChangePlan([&](JobPlan& p) { p.FullChannelMask = fullChannelMask; });
      std::memset(rig->buffers.BandPlanes(), fill, kChannelCount * kBandPlaneSize);
    }
  }

  void ExpectSameBand() {
    ASSERT_EQ(std::memcmp(fast_->buffers.BandPlanes(), literal_->buffers.BandPlanes(),
                          kChannelCount * kBandPlaneSize),
              0);
  }

  std::unique_ptr<RasterRig> fast_, literal_;
};

TEST_F(ApplyPassMasksTest, MatchesTheLiteralFormForBothVariantsAndWidths) {
  std::mt19937 rng(5);
  std::vector<uint8_t> band(kChannelCount * kBandPlaneSize);
  test::FillRandom(band.data(), band.size(), rng);
  // Blank stretches, which the fast form skips.
  for (size_t i = 0; i < band.size(); i += 7200 * 3 + 1000)
    std::fill_n(band.begin() + static_cast<ptrdiff_t>(i), 2000, uint8_t{0});
  for (uint8_t mode : {1, 5, 7, 13})
    for (uint8_t full : {0, 1})
      for (uint32_t columns : {0u, 4u, 20u, 200u, 204u, 14200u}) {
        SCOPED_TRACE("mode " + std::to_string(mode) + " full " + std::to_string(full) +
                     " columns " + std::to_string(columns));
        Prepare(mode, full, columns, 0);
        // The reference runs once per case and its band is the target for the three levels below,
        // each of which starts again from the unmasked band.
        std::memcpy(literal_->buffers.BandPlanes(), band.data(), band.size());
        reference::ApplyPassMasks(literal_->job, literal_->buffers);
        for (auto level : {kernels::KernelLevel::Portable, kernels::KernelLevel::Sse2,
                           kernels::KernelLevel::Avx2}) {
          SCOPED_TRACE(kernels::KernelLevelName(kernels::SupportedLevel(level)));
          fast_->pipeline.SetKernelLevel(level);
          std::memcpy(fast_->buffers.BandPlanes(), band.data(), band.size());
          fast_->pipeline.ApplyPassMasks();
          ExpectSameBand();
        }
      }
}

TEST_F(ApplyPassMasksTest, SingleLayerEdgesAreComplementsAndTheMiddleStays) {
  Prepare(1, 0, 14200, 0xFF);
  fast_->pipeline.ApplyPassMasks();
  // FullChannelMask is 0 here, so channels 0 and 1 are not masked and the checks start at channel
  // 2.
  for (int k = 2; k < 8; ++k) {
    // With 30 mask rows and 89 band rows, the edges are rows 0 to 29 and 59 to 88, which leaves 30
    // to 58 unmasked.
    for (int r = 30; r <= 58; ++r)
      for (size_t j = 0; j < 3550; j += 71) ASSERT_EQ(fast_->buffers.BandRow(k, r)[j], 0xFF);
    // Rows 0 and 59 held the same dots: now every dot is in exactly one of them.
    for (size_t j = 0; j < 3550; ++j) {
      // Row 59 is the first row of the lower edge and pairs with row 0. Since the tables are
      // random, the two can only be complements if both use the same mask row, one of them
      // inverted.
      const uint8_t a = fast_->buffers.BandRow(k, 0)[j], b = fast_->buffers.BandRow(k, 59)[j];
      ASSERT_EQ(a & b, 0) << "channel " << k << " byte " << j;
      ASSERT_EQ(a | b, 0xFF) << "channel " << k << " byte " << j;
    }
    // A mask row repeats every 50 bytes along the band row.
    for (size_t j = 0; j + 50 < 3550; ++j)
      ASSERT_EQ(fast_->buffers.BandRow(k, 12)[j], fast_->buffers.BandRow(k, 12)[j + 50]);
  }
}

TEST_F(ApplyPassMasksTest, FullChannelMaskDecidesWhetherChannelsZeroAndOneAreMasked) {
  for (uint8_t full : {0, 1}) {
    Prepare(1, full, 400, 0xFF);
    fast_->pipeline.ApplyPassMasks();
    for (int k = 0; k < 2; ++k)
      for (int r = 0; r < 90; ++r)
        for (size_t j = 0; j < 100; ++j) {
          // The band was all ones, so a masked byte equals its mask. Channel 4 is masked with
          // either setting and serves as the model for channels 0 and 1.
          const uint8_t colour = fast_->buffers.BandRow(4, r)[j];
          ASSERT_EQ(fast_->buffers.BandRow(k, r)[j], full ? colour : 0xFF)
              << "full " << int(full) << " channel " << k << " row " << r;
        }
  }
}

TEST_F(ApplyPassMasksTest, NothingChangesWithoutRowBytesOrMaskRows) {
  Prepare(1, 1, 0, 0xFF);
  fast_->pipeline.ApplyPassMasks();
  Prepare(5, 1, 400, 0xFF);
  // Done after Prepare, because SetPrintGeometry gives mode 5 its 15 mask rows.
  fast_->ChangePlan([](JobPlan& p) { p.MaskRows = 0; });
  fast_->pipeline.ApplyPassMasks();
  for (size_t i = 0; i < kChannelCount * kBandPlaneSize; i += 13)
    ASSERT_EQ(fast_->buffers.BandPlanes()[i], 0xFF) << i;
}

}  // namespace
}  // namespace halvex
