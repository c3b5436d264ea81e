// SPDX-License-Identifier: Apache-2.0
#include "jobfile/raster_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace halvex {
namespace {

// Rows looked at in each plane: the first, one inside and the last.
const std::vector<size_t> kSourceRowsSeen = {0, 1440, kSourceRows - 1};
const std::vector<size_t> kBandRowsSeen = {0, 45, kBandRowsMax - 1};

class RasterBuffersTest : public ::testing::Test {
 protected:
  void FillBandAndSource(uint8_t value) {
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t r : kBandRowsSeen) std::memset(buffers_.BandRow(k, r), value, kRowBytesMax);
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      for (size_t r : kSourceRowsSeen) std::memset(buffers_.SourceRow(p, r), value, kRowBytesMax);
  }
  static bool Holds(const uint8_t* row, size_t from, size_t to, uint8_t value) {
    for (size_t b = from; b < to; ++b)
      if (row[b] != value) return false;
    return true;
  }
  // Every looked-at row holds 0 up to `cleared` and `value` from there to `end`.
  void ExpectBandAndSource(size_t cleared, uint8_t value) {
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t r : kBandRowsSeen) {
        EXPECT_TRUE(Holds(buffers_.BandRow(k, r), 0, cleared, 0))
            << "channel " << k << " row " << r;
        EXPECT_TRUE(Holds(buffers_.BandRow(k, r), cleared, kRowBytesMax, value)) << k << "/" << r;
      }
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      for (size_t r : kSourceRowsSeen) {
        EXPECT_TRUE(Holds(buffers_.SourceRow(p, r), 0, cleared, 0))
            << "plane " << p << " row " << r;
        EXPECT_TRUE(Holds(buffers_.SourceRow(p, r), cleared, kRowBytesMax, value)) << p << "/" << r;
      }
  }

  // The plan of the job whose clears run; each test builds the next one.
  void NextPlan(uint32_t rowBytes, uint32_t transferColumns) {
    plan_ = JobPlan{.RowBytes = rowBytes, .TransferColumns = transferColumns};
  }
  JobPlan plan_;
  RasterBuffers buffers_{plan_};
};

TEST_F(RasterBuffersTest, ShapesAndIndexOrderAreTheFixedOnes) {
  uint8_t* s = buffers_.SourcePlanes();
  EXPECT_EQ(buffers_.SourceRow(1, 0) - s, 20'736'000);
  EXPECT_EQ(buffers_.SourceRow(5, 2879) + 7200 - s, 124'416'000);
  uint8_t* b = buffers_.BandPlanes();
  EXPECT_EQ(buffers_.BandRow(1, 0) - b, 648'000);
  EXPECT_EQ(buffers_.BandRow(7, 89) + 7200 - b, 5'184'000);
  uint8_t* n = buffers_.NozzlePlanes();
  EXPECT_EQ(buffers_.NozzleRow(1, 0) - n, 2'592'000);
  EXPECT_EQ(buffers_.NozzleRow(7, 44) + 57'600 - n, 20'736'000);
  EXPECT_EQ(buffers_.TransferColumn(115'199) + 360 - buffers_.TransferBuffer(), 41'472'000);
  // The last byte of each buffer is there and starts at zero.
  EXPECT_EQ(s[124'416'000 - 1], 0);
  EXPECT_EQ(b[5'184'000 - 1], 0);
  EXPECT_EQ(n[20'736'000 - 1], 0);
  EXPECT_EQ(buffers_.TransferBuffer()[41'472'000 - 1], 0);
  EXPECT_EQ(buffers_.JobMaskTable()[kMaskTableSize - 1], 0);
  EXPECT_EQ(buffers_.BandMaskTable()[kMaskTableSize - 1], 0);
  EXPECT_EQ(buffers_.MaskRowWork()[49], 0u);
  EXPECT_EQ(buffers_.MaskPositions()[199], 0);
}

struct RowBytesRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const RowBytesRow& r) { return os << r.Name; }
  uint32_t RowBytes;
  size_t Cleared;
};

class ClearBandAndSourceTest : public RasterBuffersTest,
                               public ::testing::WithParamInterface<RowBytesRow> {};

TEST_P(ClearBandAndSourceTest, ZeroesTheFirstRowBytesOfEveryRowOnly) {
  FillBandAndSource(0xAB);
  NextPlan(GetParam().RowBytes, plan_.TransferColumns);
  buffers_.ClearBandAndSourcePlanes();
  ExpectBandAndSource(GetParam().Cleared, 0xAB);
}

INSTANTIATE_TEST_SUITE_P(Table, ClearBandAndSourceTest,
                         ::testing::Values(RowBytesRow{"Zero", 0, 0}, RowBytesRow{"One", 1, 1},
                                           RowBytesRow{"Widest8Pass", 3550, 3550},
                                           RowBytesRow{"WholeRow", 7200, 7200},
                                           // A caller past the row stays inside the buffers.
                                           RowBytesRow{"PastRow", 7201, 7200},
                                           RowBytesRow{"Wrapping", (1u << 30) + 1000, 7200}),
                         [](const auto& p) { return std::string(p.param.Name); });

struct ColumnsRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ColumnsRow& r) { return os << r.Name; }
  uint32_t TransferColumns;
  size_t Cleared;
};

class ClearNozzleTest : public RasterBuffersTest,
                        public ::testing::WithParamInterface<ColumnsRow> {};

TEST_P(ClearNozzleTest, ZeroesTheFirstTransferColumnsOfEveryNozzleRow) {
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g)
      std::memset(buffers_.NozzleRow(k, g), 0xCD, kNozzleColumnsMax);
  NextPlan(plan_.RowBytes, GetParam().TransferColumns);
  buffers_.ClearNozzlePlanes();
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g) {
      ASSERT_TRUE(Holds(buffers_.NozzleRow(k, g), 0, GetParam().Cleared, 0)) << k << "/" << g;
      ASSERT_TRUE(Holds(buffers_.NozzleRow(k, g), GetParam().Cleared, kNozzleColumnsMax, 0xCD))
          << k << "/" << g;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ClearNozzleTest,
                         ::testing::Values(ColumnsRow{"Zero", 0, 0},
                                           ColumnsRow{"Columns1000", 1000, 1000},
                                           ColumnsRow{"WholeRow", 57600, 57600},
                                           ColumnsRow{"PastRow", 115200, 57600}),
                         [](const auto& p) { return std::string(p.param.Name); });

// The nozzle clear zeroes the low rows (below the packed ones) only where a writer may have
// reached them; whatever the way in, the clear leaves the same bytes as a clear of every row.
struct LowRowWriteRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const LowRowWriteRow& r) {
    return os << r.Name;
  }
  bool ThroughPlanes;  // through NozzlePlanes(), else through NozzleRow()
  uint32_t FirstClear;
  uint32_t SecondClear;
};

class LowNozzleRowsTest : public RasterBuffersTest,
                          public ::testing::WithParamInterface<LowRowWriteRow> {};

TEST_P(LowNozzleRowsTest, ACaughtWriteIsClearedByTheNextClears) {
  const LowRowWriteRow& c = GetParam();
  NextPlan(plan_.RowBytes, c.FirstClear);
  buffers_.ClearNozzlePlanes();
  // Low rows 0 and 21 of channels 0 and 7, in every column.
  for (size_t k : {size_t{0}, size_t{7}})
    for (size_t g : {size_t{0}, kFirstPackedNozzleByte - 1}) {
      uint8_t* row = c.ThroughPlanes
                         ? buffers_.NozzlePlanes() + k * kNozzlePlaneSize + g * kNozzleColumnsMax
                         : buffers_.NozzleRow(k, g);
      std::memset(row, 0xCD, kNozzleColumnsMax);
    }
  buffers_.ClearNozzlePlanes();
  NextPlan(plan_.RowBytes, c.SecondClear);
  buffers_.ClearNozzlePlanes();
  const size_t cleared = std::max(c.FirstClear, c.SecondClear);
  const RasterBuffers& seen = buffers_;
  for (size_t k : {size_t{0}, size_t{7}})
    for (size_t g : {size_t{0}, kFirstPackedNozzleByte - 1}) {
      ASSERT_TRUE(Holds(seen.NozzleRow(k, g), 0, cleared, 0)) << k << "/" << g;
      ASSERT_TRUE(Holds(seen.NozzleRow(k, g), cleared, kNozzleColumnsMax, 0xCD)) << k << "/" << g;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LowNozzleRowsTest,
                         ::testing::Values(LowRowWriteRow{"RowPointer", false, 1000, 1000},
                                           LowRowWriteRow{"PlanesPointer", true, 1000, 1000},
                                           // The wider clear of a later job reaches the
                                           // columns the narrow one left.
                                           LowRowWriteRow{"NarrowThenWide", false, 1000, 2000},
                                           LowRowWriteRow{"WideThenNarrow", true, 2000, 1000}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Masking and packing skip the band rows said to be zero: the claim must hold for the bytes,
// whatever wrote the row and however far the last clear reached.
struct ZeroRowRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ZeroRowRow& r) { return os << r.Name; }
  bool WriteBeforeClear;  // fill channel 3 row 45 with 0xCD, through BandRow()
  uint32_t ClearBytes;    // 0: no clear
  bool WriteAfterClear;   // the same row again
  bool ThroughPlanes;     // take BandPlanes() after all that, writing nothing
  size_t AskedBytes;
  bool RowZero;    // the answer for channel 3 row 45
  bool OtherZero;  // and for channel 4 row 10, never written
};

class BandRowIsZeroTest : public RasterBuffersTest,
                          public ::testing::WithParamInterface<ZeroRowRow> {};

TEST_P(BandRowIsZeroTest, AnswersFromTheWritesAndTheClears) {
  const ZeroRowRow& c = GetParam();
  if (c.WriteBeforeClear) std::memset(buffers_.BandRow(3, 45), 0xCD, kRowBytesMax);
  if (c.ClearBytes != 0) {
    NextPlan(c.ClearBytes, plan_.TransferColumns);
    buffers_.ClearBandAndSourcePlanes();
  }
  if (c.WriteAfterClear) std::memset(buffers_.BandRow(3, 45), 0xCD, 10);
  if (c.ThroughPlanes) (void)buffers_.BandPlanes();
  EXPECT_EQ(buffers_.BandRowIsZero(3, 45, c.AskedBytes), c.RowZero);
  EXPECT_EQ(buffers_.BandRowIsZero(4, 10, c.AskedBytes), c.OtherZero);
  const RasterBuffers& seen = buffers_;
  if (c.RowZero) {
    EXPECT_TRUE(Holds(seen.BandRow(3, 45), 0, c.AskedBytes, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BandRowIsZeroTest,
    ::testing::Values(
        ZeroRowRow{"Fresh", false, 0, false, false, kRowBytesMax, true, true},
        ZeroRowRow{"Written", true, 0, false, false, 1, false, true},
        ZeroRowRow{"ClearedWithinTheClear", true, 1000, false, false, 1000, true, true},
        // Bytes past the clear still hold the old row.
        ZeroRowRow{"ClearedAskedPastTheClear", true, 1000, false, false, 1001, false, false},
        // Nothing was written, so a narrow clear keeps the wider zeros.
        ZeroRowRow{"NarrowClearOfZeros", false, 1000, false, false, kRowBytesMax, true, true},
        ZeroRowRow{"WrittenAfterTheClear", true, 1000, true, false, 1, false, true},
        ZeroRowRow{"PlanesPointer", false, 1000, false, true, 1, false, false}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(RasterBuffersTest, ClearsLeaveTheOtherBuffersAlone) {
  std::memset(buffers_.NozzleRow(0, 0), 0x11, 10);
  std::memset(buffers_.TransferBuffer(), 0x22, 10);
  std::memset(buffers_.JobMaskTable(), 0x33, 10);
  NextPlan(7200, plan_.TransferColumns);
  buffers_.ClearBandAndSourcePlanes();
  EXPECT_TRUE(Holds(buffers_.NozzleRow(0, 0), 0, 10, 0x11));
  std::memset(buffers_.BandRow(0, 0), 0x44, 10);
  NextPlan(plan_.RowBytes, 57600);
  buffers_.ClearNozzlePlanes();
  EXPECT_TRUE(Holds(buffers_.BandRow(0, 0), 0, 10, 0x44));
  EXPECT_TRUE(Holds(buffers_.TransferBuffer(), 0, 10, 0x22));
  EXPECT_TRUE(Holds(buffers_.JobMaskTable(), 0, 10, 0x33));
}

}  // namespace
}  // namespace halvex
