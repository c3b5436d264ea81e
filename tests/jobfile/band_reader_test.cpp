// SPDX-License-Identifier: Apache-2.0
#include "jobfile/band_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::EightPassHeader;
using test::PrnWriter;

// Every byte of a file row's plane block holds a mark of its row and plane (never 0), so a row
// read from the wrong place or into the wrong plane shows.
uint8_t Mark(uint32_t row, size_t plane) {
  return static_cast<uint8_t>(1 + (row * 6 + plane) % 251);
}

class BandReaderTest : public ::testing::Test {
 protected:
  void WriteMarkedFile(uint32_t rowBytes, uint32_t rows) {
    PrnWriter w(EightPassHeader(rowBytes, rows));
    for (uint32_t r = 0; r < rows; ++r)
      for (int p = 0; p < 6; ++p) w.FillPlaneRow(r, p, Mark(r, static_cast<size_t>(p)));
    bytes_ = w.Bytes();
    WriteAndOpen();
  }
  void WriteAndOpen() {
    test::WriteBytes(path_, bytes_);
    ASSERT_TRUE(file_.Open(path_));
  }
  void SetWindow(uint32_t rowBytes, int32_t kept, int32_t feed, uint32_t rowsRemaining) {
    // The window's values of a plan, whatever geometry table would give them.
    JobPlan plan;
    plan.RowBytes = rowBytes;
    plan.KeptRows = kept;
    plan.FeedRows = feed;
    plan.RowCount = rowsRemaining;
    plan_ = plan;
    reader_.Restart(rowsRemaining);
  }
  // Fills whole window rows (all 7,200 bytes) of every plane with `value`.
  void FillRows(size_t first, size_t last, uint8_t value) {
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      for (size_t r = first; r < last; ++r)
        std::memset(buffers_.SourceRow(p, r), value, kRowBytesMax);
  }
  // True when bytes [from, to) of window row `row` of `plane` all hold `value`.
  bool RowHolds(size_t plane, size_t row, size_t from, size_t to, uint8_t value) {
    const uint8_t* r = buffers_.SourceRow(plane, row);
    for (size_t b = from; b < to; ++b)
      if (r[b] != value) return false;
    return true;
  }
  // The window row holds file row `fileRow` in all six planes, over `rowBytes` bytes.
  bool HoldsFileRow(size_t row, uint32_t fileRow, size_t rowBytes) {
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      if (!RowHolds(p, row, 0, rowBytes, Mark(fileRow, p))) return false;
    return true;
  }
  bool IsBlank(size_t row, size_t rowBytes) {
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      if (!RowHolds(p, row, 0, rowBytes, 0)) return false;
    return true;
  }
  void ReadBand() {
    reader_.CarryBandRows();
    reader_.SeekBand();
    reader_.ReadBandRows();
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "job.prn";
  std::vector<uint8_t> bytes_;
  JobPlan plan_;
  RasterBuffers buffers_{plan_};
  JobFile file_;
  BandReader reader_{file_, plan_, buffers_};
};

TEST_F(BandReaderTest, ThreeBandsOf300RowsEndWithAShortBandOfBlankRows) {
  WriteMarkedFile(100, 300);
  SetWindow(100, 572, 143, 300);

  ReadBand();
  EXPECT_EQ(reader_.RowsRemaining(), 157u);
  EXPECT_TRUE(IsBlank(571, 100));  // the first band's kept rows come from the cleared window
  EXPECT_TRUE(HoldsFileRow(572, 0, 100));
  EXPECT_TRUE(HoldsFileRow(714, 142, 100));

  ReadBand();
  EXPECT_EQ(reader_.RowsRemaining(), 14u);
  EXPECT_TRUE(HoldsFileRow(429, 0, 100));
  EXPECT_TRUE(HoldsFileRow(572, 143, 100));

  ReadBand();
  EXPECT_EQ(reader_.RowsRemaining(), 0u);
  EXPECT_EQ(reader_.BandIndex(), 3u);
  EXPECT_TRUE(HoldsFileRow(429, 143, 100));
  EXPECT_TRUE(HoldsFileRow(571, 285, 100));
  EXPECT_TRUE(HoldsFileRow(572, 286, 100));
  EXPECT_TRUE(HoldsFileRow(585, 299, 100));
  for (size_t r = 586; r <= 714; ++r) ASSERT_TRUE(IsBlank(r, 100)) << "row " << r;
}

TEST_F(BandReaderTest, BlocksLandInPlanesFiveToZero) {
  PrnWriter w(EightPassHeader(8, 1));
  for (int block = 0; block < 6; ++block)
    w.FillPlaneRow(0, 5 - block, static_cast<uint8_t>(block + 1));
  bytes_ = w.Bytes();
  WriteAndOpen();
  SetWindow(8, 0, 1, 1);
  ReadBand();
  for (size_t plane = 0; plane < 6; ++plane)
    EXPECT_TRUE(RowHolds(plane, 0, 0, 8, static_cast<uint8_t>(6 - plane))) << "plane " << plane;
}

TEST_F(BandReaderTest, SeekBandPlacesBandTwoAt171720) {
  WriteMarkedFile(100, 300);
  SetWindow(100, 572, 143, 300);
  reader_.Restart(reader_.RowsRemaining(), 2);
  reader_.SeekBand();
  EXPECT_EQ(reader_.BandIndex(), 3u);
  uint8_t first = 0;
  ASSERT_EQ(file_.Read(&first, 1), 1u);
  // Byte 171,720 = 120 + 6 x 100 x 143 x 2 is the first byte of file row 286, plane 5.
  EXPECT_EQ(first, Mark(286, 5));
}

TEST_F(BandReaderTest, BandPastFourGiBIsReadFromItsOwnOffset) {
  // A sparse file: only the two marked rows take room on disk.
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  if (st.st_blocks * 512 > (1 << 20)) {
    ::close(fd);
    GTEST_SKIP() << "the test folder's file system has no sparse files";
  }

  constexpr uint32_t kRowBytes = 3550;
  constexpr uint32_t kBand = 3418;
  const uint64_t offset = 120 + 6ull * kRowBytes * 59 * kBand;
  ASSERT_GT(offset, 1ull << 32);
  const std::vector<uint8_t> right(6 * kRowBytes, 0x5A);
  const std::vector<uint8_t> wrapped(6 * kRowBytes, 0xA5);
  ASSERT_EQ(::pwrite(fd, right.data(), right.size(), static_cast<off_t>(offset)),
            static_cast<ssize_t>(right.size()));
  // Where a 32-bit offset would land.
  ASSERT_EQ(::pwrite(fd, wrapped.data(), wrapped.size(), static_cast<off_t>(offset % (1ull << 32))),
            static_cast<ssize_t>(wrapped.size()));
  ::close(fd);

  ASSERT_TRUE(file_.Open(path_));
  SetWindow(kRowBytes, 649, 59, 59);
  reader_.Restart(reader_.RowsRemaining(), kBand);
  reader_.SeekBand();
  reader_.ReadBandRows();
  for (size_t p = 0; p < 6; ++p) EXPECT_TRUE(RowHolds(p, 649, 0, kRowBytes, 0x5A)) << "plane " << p;
  // Past the marked row the file holds zeros up to its end... and then ends: blank rows.
  EXPECT_TRUE(IsBlank(650, kRowBytes));
}

struct ShortReadRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ShortReadRow& r) { return os << r.Name; }
  size_t BytesOfRaster;  // raster bytes left in the file after the header
};

class ShortReadTest : public BandReaderTest, public ::testing::WithParamInterface<ShortReadRow> {};

TEST_P(ShortReadTest, FillsWhatDidNotArriveWithBlanks) {
  constexpr uint32_t kRowBytes = 10;
  WriteMarkedFile(kRowBytes, 20);
  file_.Close();
  bytes_.resize(120 + GetParam().BytesOfRaster);  // cut after the file was accepted
  WriteAndOpen();
  SetWindow(kRowBytes, 5, 20, 20);
  FillRows(0, 25, 0xCC);  // what an earlier band left in the window

  reader_.SeekBand();
  reader_.ReadBandRows();

  EXPECT_EQ(reader_.RowsRemaining(), 0u);  // lowered by the rows asked for
  for (uint32_t i = 0; i < 20; ++i) {
    for (size_t p = 0; p < 6; ++p) {
      const size_t block = 5 - p;
      const size_t rowStart = (i * 6 + block) * kRowBytes;
      const size_t arrived = std::min<size_t>(
          kRowBytes, GetParam().BytesOfRaster > rowStart ? GetParam().BytesOfRaster - rowStart : 0);
      ASSERT_TRUE(RowHolds(p, 5 + i, 0, arrived, Mark(i, p))) << "row " << i << " plane " << p;
      ASSERT_TRUE(RowHolds(p, 5 + i, arrived, kRowBytes, 0)) << "row " << i << " plane " << p;
      // The reader never writes past RowBytes.
      ASSERT_TRUE(RowHolds(p, 5 + i, kRowBytes, kRowBytesMax, 0xCC));
    }
  }
  // The kept rows are not touched by a read.
  EXPECT_TRUE(RowHolds(0, 4, 0, kRowBytesMax, 0xCC));
}

INSTANTIATE_TEST_SUITE_P(Table, ShortReadTest,
                         ::testing::Values(ShortReadRow{"Complete", 20 * 60},
                                           ShortReadRow{"CutAtRow12", 12 * 60},
                                           ShortReadRow{"CutInsideABlock", 7 * 60 + 23},
                                           ShortReadRow{"HeaderOnly", 0}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(BandReaderTest, CarryMovesKeptRowsUpAndLeavesTheRest) {
  SetWindow(100, 572, 143, 0);
  for (size_t p = 0; p < 6; ++p)
    for (size_t r = 0; r < 715; ++r)
      std::memset(buffers_.SourceRow(p, r), static_cast<int>(1 + r % 250), kRowBytesMax);
  reader_.CarryBandRows();
  EXPECT_TRUE(RowHolds(3, 0, 0, 100, 1 + 143 % 250));
  EXPECT_TRUE(RowHolds(3, 571, 0, 100, 1 + 714 % 250));
  EXPECT_TRUE(RowHolds(0, 300, 0, 100, 1 + 443 % 250));
  // Bytes from RowBytes on and rows 572-714 keep what they held.
  EXPECT_TRUE(RowHolds(3, 0, 100, kRowBytesMax, 1));
  for (size_t r = 572; r < 715; ++r)
    ASSERT_TRUE(RowHolds(5, r, 0, 100, static_cast<uint8_t>(1 + r % 250)));
}

TEST_F(BandReaderTest, CarryWithNoKeptRowsChangesNothing) {
  SetWindow(100, 0, 59, 0);
  FillRows(0, 59, 0x77);
  reader_.CarryBandRows();
  EXPECT_TRUE(RowHolds(2, 0, 0, kRowBytesMax, 0x77));
}

TEST_F(BandReaderTest, NoRowsLeftReadsNothingAndBlanksTheNewRows) {
  WriteMarkedFile(100, 0);
  SetWindow(100, 649, 59, 0);
  FillRows(0, 2880, 0x33);
  reader_.SeekBand();
  reader_.ReadBandRows();
  EXPECT_EQ(reader_.RowsRemaining(), 0u);
  EXPECT_TRUE(RowHolds(1, 648, 0, 100, 0x33));
  for (size_t r = 649; r < 708; ++r) ASSERT_TRUE(IsBlank(r, 100));
  EXPECT_TRUE(RowHolds(1, 700, 100, kRowBytesMax, 0x33));
  EXPECT_TRUE(RowHolds(1, 708, 0, 100, 0x33));
}

TEST_F(BandReaderTest, ExactlyOneBandLeftIsAFullBand) {
  WriteMarkedFile(100, 59);
  SetWindow(100, 649, 59, 59);
  ReadBand();
  EXPECT_EQ(reader_.RowsRemaining(), 0u);
  EXPECT_TRUE(HoldsFileRow(649, 0, 100));
  EXPECT_TRUE(HoldsFileRow(707, 58, 100));
}

TEST_F(BandReaderTest, ClearNewRowsBlanksOnlyTheNewRowsUpToRowBytes) {
  SetWindow(100, 649, 59, 0);
  FillRows(0, 2880, 0x44);
  reader_.ClearNewRows();
  EXPECT_TRUE(RowHolds(0, 648, 0, kRowBytesMax, 0x44));
  for (size_t r = 649; r < 708; ++r) {
    ASSERT_TRUE(IsBlank(r, 100));
    ASSERT_TRUE(RowHolds(4, r, 100, kRowBytesMax, 0x44));
  }
  EXPECT_TRUE(RowHolds(0, 708, 0, kRowBytesMax, 0x44));
}

struct BadWindowRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const BadWindowRow& r) { return os << r.Name; }
  uint32_t RowBytes;
  int32_t KeptRows;
  int32_t FeedRows;
};

class BadWindowTest : public BandReaderTest, public ::testing::WithParamInterface<BadWindowRow> {};

// Values that the file checks and the pass geometry never let through: the reader still stays
// inside the window (the asan preset proves it).
TEST_P(BadWindowTest, StaysInsideTheBuffers) {
  WriteMarkedFile(100, 3);
  SetWindow(GetParam().RowBytes, GetParam().KeptRows, GetParam().FeedRows, 0xFFFFFFFF);
  ReadBand();
  reader_.ClearNewRows();
  ReadBand();
  SUCCEED();
}

INSTANTIATE_TEST_SUITE_P(Table, BadWindowTest,
                         ::testing::Values(BadWindowRow{"RowBytesPastRow", 7201, 10, 10},
                                           BadWindowRow{"RowBytesMax", 0xFFFFFFFF, 1, 1},
                                           BadWindowRow{"WindowPastRows", 100, 2800, 200},
                                           BadWindowRow{"FeedPastRows", 100, 10, 5000},
                                           BadWindowRow{"Negative", 100, -5, -7}),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace halvex
