// SPDX-License-Identifier: Apache-2.0
#include "jobfile/job_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/prn_writer.h"
#include "tests/support/recording_panel.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::EightPassHeader;
using test::PrnWriter;

// Opens generated files the way Open File does: open, read the header, judge, format, close.
class JobHeaderFixture : public ::testing::Test {
 protected:
  // What one opened file leaves behind for a test to compare. The values are copied out because
  // the next open clears the panel and reads over the same header; fields that are not copied here
  // are checked through reader_.Header(), which still holds them after the file is closed.
  struct Outcome {
    // Empty means the file was accepted; otherwise it holds the full text of the first failing
    // test.
    std::optional<std::string> Rejection;
    std::vector<std::string> Messages;
    JobSummary Summary;
  };

  // Runs one file through the whole sequence and can be called repeatedly within a test. Neither
  // file_ nor reader_ is rebuilt between calls, so what the reader keeps from an earlier file is
  // still there for the next one, and several tests depend on that. Open is checked with
  // EXPECT_TRUE because a fatal ASSERT returns without a value and so cannot be used in a function
  // that returns an Outcome.
  Outcome OpenBytes(const std::vector<uint8_t>& bytes) {
    const auto path = dir_ / ("file" + std::to_string(files_++) + ".prn");
    test::WriteBytes(path, bytes);
    // Without this, messages of an earlier file in the same test would be counted for this one.
    panel_.Clear();
    EXPECT_TRUE(file_.Open(path));
    reader_.ReadJobHeader();
    // A braced initializer is evaluated left to right, so the messages are collected after
    // CheckJobLimits has run. A rejection text that also went to the panel would therefore show up
    // in Messages; the resolution table expects the resolution message alone there.
    Outcome o{reader_.CheckJobLimits(), panel_.Messages(), reader_.FormatJobSummary()};
    file_.Close();
    return o;
  }
  Outcome Open(const PrnWriter& writer) { return OpenBytes(writer.Bytes()); }
  Outcome Open(const PrnHeader& header) { return Open(PrnWriter(header)); }

  // Members are destroyed in reverse order, so the directory outlives file_.
  test::TempDir dir_;
  int files_ = 0;
  test::RecordingPanel panel_;
  JobFile file_;
  // Must stay below file_ and panel_, since members are initialized in the order of declaration.
  // GoogleTest builds a new fixture for each test and each table row, so the reader starts without
  // values from any other test.
  JobHeaderReader reader_{file_, panel_};
};

// Builds the expected text from unsigned values, so the largest resolution reads 4294967295 and
// not -1.
std::string ResolutionRejection(uint32_t x, uint32_t y) {
  return "The file's resolution is " + std::to_string(x) + " x " + std::to_string(y) +
         " dpi; only 720 x 1440 dpi files can be printed, Please regenerate the prn file for "
         "printing";
}

// ---- Resolution and pass count ----

struct ResolutionRow {
  // Also becomes the suffix of the test's name, so it must be unique within its table and consist
  // of letters, digits and underscores.
  const char* Name;
  // GoogleTest prints a parameter through this operator in listings and failures; without it a
  // struct is shown as raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const ResolutionRow& r) { return os << r.Name; }
  uint32_t X;
  uint32_t Y;
  int32_t PassCount;  // after a previous file that left 8
  bool MessageShown;
  std::optional<std::string> Rejection;
};

class ResolutionTest : public JobHeaderFixture,
                       public ::testing::WithParamInterface<ResolutionRow> {};

// Opens two files through one reader. The first leaves a pass count of 8, so a row with an unknown
// resolution shows whether that count is kept. With 8 kept, the pass count test lets the file
// through, and the resolution test has to reject it.
TEST_P(ResolutionTest, GivesPassCountOrMessageAndJudgement) {
  const ResolutionRow& row = GetParam();
  ASSERT_FALSE(Open(EightPassHeader(1000, 10)).Rejection);  // an accepted file opened before
  PrnHeader h = EightPassHeader(1000, 10);
  h.XResolution = row.X;
  h.YResolution = row.Y;
  const Outcome o = Open(h);
  EXPECT_EQ(reader_.Header().PassCount, row.PassCount);
  if (row.MessageShown) {
    // Compares the whole list, so a repeated message fails as well as a missing one.
    EXPECT_EQ(o.Messages, std::vector<std::string>{std::string(kResolutionMessage)});
  } else {
    EXPECT_TRUE(o.Messages.empty());
  }
  EXPECT_EQ(o.Rejection, row.Rejection);
}

// For the known resolutions the pass count equals YResolution / 180: 720 gives 4, 1440 gives 8,
// 1800 gives 10 and 2880 gives 16. Only 8 is accepted. Y1441 shows that a near miss is not rounded
// to a known resolution.
INSTANTIATE_TEST_SUITE_P(
    Table, ResolutionTest,
    ::testing::Values(
        ResolutionRow{"Y720_4Pass", 720, 720, 4, false, std::string(kNot8PassMessage)},
        ResolutionRow{"Y1440_8Pass", 720, 1440, 8, false, std::nullopt},
        ResolutionRow{"Y1800_10Pass", 720, 1800, 10, false, std::string(kNot8PassMessage)},
        ResolutionRow{"Y2880_16Pass", 720, 2880, 16, false, std::string(kNot8PassMessage)},
        // The pass count of the earlier file stays; the file is rejected all the same.
        ResolutionRow{"X360", 360, 1440, 8, true, ResolutionRejection(360, 1440)},
        ResolutionRow{"Y1441", 720, 1441, 8, true, ResolutionRejection(720, 1441)},
        ResolutionRow{"Zero", 0, 0, 8, true, ResolutionRejection(0, 0)},
        ResolutionRow{"Max", 0xFFFFFFFF, 0xFFFFFFFF, 8, true,
                      ResolutionRejection(0xFFFFFFFF, 0xFFFFFFFF)}),
    [](const auto& p) { return std::string(p.param.Name); });

// Counterpart of the X360 row with no earlier file: the pass count is still 0, so the 8-pass test
// fails before the resolution test is reached. The same header thus gets a different rejection
// text depending on what was opened before it, while the resolution message appears in both cases.
TEST_F(JobHeaderFixture, UnknownResolutionAsFirstFileIsRejectedAsNot8Pass) {
  PrnHeader h = EightPassHeader(1000, 10);
  h.XResolution = 360;
  const Outcome o = Open(h);
  EXPECT_EQ(reader_.Header().PassCount, 0);
  EXPECT_EQ(o.Rejection, std::string(kNot8PassMessage));
  EXPECT_EQ(o.Messages.size(), 1u);
}

// ---- Paper width ----

struct WidthRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const WidthRow& r) { return os << r.Name; }
  // The width follows from this alone: RowBytes x 4 dots / 720 dpi x 25.4 mm.
  uint32_t RowBytes;
  std::optional<std::string> Rejection;
};

class PaperWidthTest : public JobHeaderFixture, public ::testing::WithParamInterface<WidthRow> {};

// The limits apply to whole millimetres, with the fraction dropped. 354 bytes are 1,416 dots or
// 49.95 mm, which counts as 49 and is too narrow; 355 bytes give 50.09 mm and pass. 3550 bytes
// give 500.94 mm, which counts as 500 and passes; 3551 bytes give 501.09 mm and are too wide.
TEST_P(PaperWidthTest, AcceptsFiftyToFiveHundredMm) {
  // RowCount 0: the file needs no raster, so widths of any size can be tried.
  EXPECT_EQ(Open(EightPassHeader(GetParam().RowBytes, 0)).Rejection, GetParam().Rejection);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PaperWidthTest,
    ::testing::Values(WidthRow{"Zero", 0, std::string(kTooNarrowMessage)},
                      WidthRow{"Bytes354_49mm", 354, std::string(kTooNarrowMessage)},
                      WidthRow{"Bytes355_50mm", 355, std::nullopt},
                      WidthRow{"Bytes3550_500mm", 3550, std::nullopt},
                      WidthRow{"Bytes3551_501mm", 3551, std::string(kTooWideMessage)},
                      WidthRow{"PastBufferRow", 7201, std::string(kTooWideMessage)},
                      // In 32 bits RowBytes x 4 wraps to 4,000 dots and would pass as 141 mm.
                      WidthRow{"WrapsIn32Bits", (1u << 30) + 1000, std::string(kTooWideMessage)},
                      WidthRow{"Max", 0xFFFFFFFF, std::string(kTooWideMessage)}),
    [](const auto& p) { return std::string(p.param.Name); });

// Each header breaks more than one rule, which pins the order of the tests: width comes before
// pass count and before bits per dot. Swapping them would change the text the operator gets for
// such files.
TEST_F(JobHeaderFixture, OnlyTheFirstFailingTestIsReported) {
  PrnHeader wideAnd4Pass = EightPassHeader(3551, 0);
  wideAnd4Pass.YResolution = 720;
  EXPECT_EQ(Open(wideAnd4Pass).Rejection, std::string(kTooWideMessage));

  // 100 bytes are 400 dots, about 14 mm.
  PrnHeader narrowAnd16Pass = EightPassHeader(100, 0);
  narrowAnd16Pass.YResolution = 2880;
  narrowAnd16Pass.BitsPerPixel = 1;
  EXPECT_EQ(Open(narrowAnd16Pass).Rejection, std::string(kTooNarrowMessage));
}

// ---- Our checks after the three of the window ----

struct FieldRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const FieldRow& r) { return os << r.Name; }
  uint8_t BitsPerPixel;
  uint8_t PrintDirection;
  uint8_t ImageMode;
  std::optional<std::string> Rejection;
};

class FieldCheckTest : public JobHeaderFixture, public ::testing::WithParamInterface<FieldRow> {};

// The rows start from a header that passes the width, pass count and resolution tests and has its
// raster written, so the verdict depends on the three fields set here. They are uint8_t, and the
// expected texts require them to be printed as numbers, not as characters.
TEST_P(FieldCheckTest, RejectsWhatThePrinterCannotTake) {
  PrnHeader h = EightPassHeader(1000, 3);
  h.BitsPerPixel = GetParam().BitsPerPixel;
  h.PrintDirection = GetParam().PrintDirection;
  h.ImageMode = GetParam().ImageMode;
  const Outcome o = Open(h);
  EXPECT_EQ(o.Rejection, GetParam().Rejection);
  // The five texts are produced for a rejected file too.
  EXPECT_EQ(o.Summary.PassText, "8  pass");
}

// A plain pointer, so the text in front of it has to be a std::string: two C strings cannot be
// joined with +.
const char* kHint = ", Please regenerate the prn file for printing";

INSTANTIATE_TEST_SUITE_P(
    Table, FieldCheckTest,
    ::testing::Values(
        FieldRow{"Accepted", 2, 1, 12, std::nullopt},
        FieldRow{"OneBitPerDot", 1, 0, 1,
                 std::string("The file has 1 bits per dot; only files with 2 bits per dot can be "
                             "printed") +
                     kHint},
        FieldRow{"ZeroBitsPerDot", 0, 0, 1,
                 std::string("The file has 0 bits per dot; only files with 2 bits per dot can be "
                             "printed") +
                     kHint},
        FieldRow{"Direction2", 2, 2, 1,
                 std::string("The file's print direction is 2; only 0 (unidirectional) and 1 "
                             "(bidirectional) can be printed") +
                     kHint},
        FieldRow{"Direction255", 2, 255, 1,
                 std::string("The file's print direction is 255; only 0 (unidirectional) and 1 "
                             "(bidirectional) can be printed") +
                     kHint},
        // A mode outside 1-12 would send blank bands from start to end.
        FieldRow{"Mode0", 2, 0, 0,
                 std::string("The file's print mode is 0; only print modes 1 to 12 can be "
                             "printed") +
                     kHint},
        FieldRow{"Mode13", 2, 0, 13,
                 std::string("The file's print mode is 13; only print modes 1 to 12 can be "
                             "printed") +
                     kHint},
        FieldRow{"Mode255", 2, 0, 255,
                 std::string("The file's print mode is 255; only print modes 1 to 12 can be "
                             "printed") +
                     kHint}),
    [](const auto& p) { return std::string(p.param.Name); });

// Separates the number of rows the header announces from the number really written, so that the
// two can disagree.
struct LengthRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const LengthRow& r) { return os << r.Name; }
  uint32_t RowCount;
  uint32_t RowsInFile;
  int ExtraBytes;  // added to (negative: taken from) the end of the file
  std::optional<std::string> Rejection;
};

class FileLengthTest : public JobHeaderFixture, public ::testing::WithParamInterface<LengthRow> {};

// Only whole rows count. With 10 rows announced and written, taking one byte off the end leaves 9
// complete rows, so the text is the same as when the tenth row is missing altogether. Surplus
// bytes at the end do not cause a rejection.
TEST_P(FileLengthTest, RejectsFilesShorterThanTheirRows) {
  std::vector<uint8_t> bytes =
      PrnWriter(EightPassHeader(1000, GetParam().RowCount), GetParam().RowsInFile).Bytes();
  // A negative ExtraBytes is converted to size_t, and the sum wraps round to the intended smaller
  // size: size + (-1) gives size - 1. Added bytes are zero.
  bytes.resize(bytes.size() + GetParam().ExtraBytes, 0);
  EXPECT_EQ(OpenBytes(bytes).Rejection, GetParam().Rejection);
}

// The 4,000,000,000 rows of HeaderOnly fit in uint32_t but not in int32_t, so a signed conversion
// on the way to the message would show.
INSTANTIATE_TEST_SUITE_P(
    Table, FileLengthTest,
    ::testing::Values(
        LengthRow{"Exact", 10, 10, 0, std::nullopt},
        LengthRow{"Longer", 10, 10, 5999, std::nullopt},
        LengthRow{"RowMissing", 10, 9, 0,
                  std::string("The file is incomplete: its header announces 10 rows, the file "
                              "holds 9") +
                      kHint},
        LengthRow{"LastByteMissing", 10, 10, -1,
                  std::string("The file is incomplete: its header announces 10 rows, the file "
                              "holds 9") +
                      kHint},
        LengthRow{"HeaderOnly", 4000000000u, 0, 0,
                  std::string("The file is incomplete: its header announces 4000000000 rows, "
                              "the file holds 0") +
                      kHint}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- Short files ----

struct ShortRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ShortRow& r) { return os << r.Name; }
  size_t Bytes;
};

class ShortFileTest : public JobHeaderFixture, public ::testing::WithParamInterface<ShortRow> {};

// The length test has to come before the others: an empty file has a RowBytes of 0 and would
// otherwise be reported as too narrow. The panel has to stay silent too, although a header cut
// before its resolution fields reads them as 0.
TEST_P(ShortFileTest, IsRejectedFirstWithoutTheResolutionMessage) {
  // An accepted file first, so that its values would show if the header were not zeroed.
  ASSERT_FALSE(Open(EightPassHeader(1000, 2)).Rejection);
  // 3000 and 77 differ from the first file's 1000 and 2, so the checks below can tell a value that
  // arrived from a leftover one and from zero.
  std::vector<uint8_t> bytes = PrnWriter(EightPassHeader(3000, 77)).Bytes();
  bytes.resize(GetParam().Bytes);
  const Outcome o = OpenBytes(bytes);
  EXPECT_EQ(o.Rejection, "The file holds " + std::to_string(GetParam().Bytes) +
                             " bytes, too few for the 120-byte header of a prn file" + kHint);
  EXPECT_TRUE(o.Messages.empty());
  // Header bytes that did not arrive read as zero, not as the earlier file's.
  EXPECT_EQ(reader_.Header().RowBytes, GetParam().Bytes >= 52 ? 3000u : 0u);
  // XResolution occupies bytes 32 to 35, so it has arrived once the file holds 36 bytes. By the
  // same count RowCount (20 to 23) needs 24 bytes and RowBytes (48 to 51) needs 52. The 40-byte
  // file therefore gives 77 rows and 720 dpi but a RowBytes of 0.
  EXPECT_EQ(reader_.Header().XResolution, GetParam().Bytes >= 36 ? 720u : 0u);
  EXPECT_EQ(reader_.Header().RowCount,
            GetParam().Bytes >= 24 ? 77u : 0u);  // 20 bytes end before it
}

INSTANTIATE_TEST_SUITE_P(Table, ShortFileTest,
                         ::testing::Values(ShortRow{"Empty", 0}, ShortRow{"Bytes20", 20},
                                           ShortRow{"Bytes40", 40}, ShortRow{"Bytes119", 119}),
                         [](const auto& p) { return std::string(p.param.Name); });

// ---- Every header field at its extremes ----

struct ExtremeRow {
  const char* Name;
  // A plain function pointer: the lambdas in the table convert to it only as long as they capture
  // nothing.
  void (*Set)(PrnHeader&);
  bool Accepted;
  friend std::ostream& operator<<(std::ostream& os, const ExtremeRow& r) { return os << r.Name; }
};

class ExtremeFieldTest : public JobHeaderFixture,
                         public ::testing::WithParamInterface<ExtremeRow> {};

// Puts one field at a limit of its range and asks only for a verdict and non-empty texts, not for
// a particular rejection text. The base header announces 0 rows, so the absent raster is not
// itself a reason to reject.
TEST_P(ExtremeFieldTest, GivesAVerdictAndTheTexts) {
  PrnHeader h = EightPassHeader(1000, 0);
  GetParam().Set(h);
  // No raster at all: a RowCount above 0 makes the file incomplete.
  const Outcome o = Open(PrnWriter(h, 0));
  EXPECT_EQ(!o.Rejection.has_value(), GetParam().Accepted) << o.Rejection.value_or("");
  EXPECT_FALSE(o.Summary.PassText.empty());
  EXPECT_FALSE(o.Summary.WidthText.empty());
}

constexpr uint32_t kMax32 = 0xFFFFFFFF;

// NothingChanged is the control row: it proves that the base header is accepted, so the rejections
// in the other rows come from the fields they set.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtremeFieldTest,
    ::testing::Values(
        ExtremeRow{"RowCountMax", [](PrnHeader& h) { h.RowCount = kMax32; }, false},
        ExtremeRow{"BitsPerPixel0", [](PrnHeader& h) { h.BitsPerPixel = 0; }, false},
        ExtremeRow{"BitsPerPixel255", [](PrnHeader& h) { h.BitsPerPixel = 255; }, false},
        ExtremeRow{"XResolution0", [](PrnHeader& h) { h.XResolution = 0; }, false},
        ExtremeRow{"XResolutionMax", [](PrnHeader& h) { h.XResolution = kMax32; }, false},
        ExtremeRow{"YResolution0", [](PrnHeader& h) { h.YResolution = 0; }, false},
        ExtremeRow{"YResolutionMax", [](PrnHeader& h) { h.YResolution = kMax32; }, false},
        ExtremeRow{"RowBytes0", [](PrnHeader& h) { h.RowBytes = 0; }, false},
        ExtremeRow{"RowBytesMax", [](PrnHeader& h) { h.RowBytes = kMax32; }, false},
        ExtremeRow{"PrintDirection255", [](PrnHeader& h) { h.PrintDirection = 255; }, false},
        ExtremeRow{"ImageMode0", [](PrnHeader& h) { h.ImageMode = 0; }, false},
        ExtremeRow{"ImageMode255", [](PrnHeader& h) { h.ImageMode = 255; }, false},
        ExtremeRow{"AllZeroFields", [](PrnHeader& h) { h = PrnHeader{}; }, false},
        ExtremeRow{
            "AllMaxFields",
            [](PrnHeader& h) { h = PrnHeader{kMax32, 255, kMax32, kMax32, kMax32, 255, 255}; },
            false},
        ExtremeRow{"NothingChanged", [](PrnHeader&) {}, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- Derived fields ----

TEST_F(JobHeaderFixture, PixelColumnsFollowBitsPerPixelAndKeepTheirValueOtherwise) {
  // The fields are derived even for a file that is then rejected, as those with 1 or 3 bits per
  // dot are; the verdict plays no part here. PixelColumns is RowBytes x 8 / BitsPerPixel for 1 and
  // 2 bits: 1000 bytes give 8,000 and 4,000. TransferColumns is 904 more in both cases.
  PrnHeader h = EightPassHeader(1000, 0);
  h.BitsPerPixel = 1;
  Open(h);
  EXPECT_EQ(reader_.Header().PixelColumns, 8000u);
  EXPECT_EQ(reader_.Header().TransferColumns, 8904u);

  h.BitsPerPixel = 2;
  const Outcome o = Open(h);
  EXPECT_EQ(reader_.Header().PixelColumns, 4000u);
  EXPECT_EQ(reader_.Header().TransferColumns, 4904u);
  EXPECT_EQ(o.Summary.WidthText, "141 mm");  // four dots per byte, whatever the bits say

  // With 3 bits no column count is derived and the 4,000 of the previous file stays. RowBytes is
  // doubled so that this shows: a count worked out as for 2 bits would be 8,000.
  h.BitsPerPixel = 3;
  h.RowBytes = 2000;
  Open(h);
  EXPECT_EQ(reader_.Header().PixelColumns, 4000u);
  EXPECT_EQ(reader_.Header().TransferColumns, 4904u);
  EXPECT_EQ(reader_.Header().RowBytes, 2000u);
}

// A job starts its band reader from the header part's RowCount: every read gives it anew.
TEST_F(JobHeaderFixture, EveryReadGivesTheRowCountAJobStartsFrom) {
  Open(EightPassHeader(1000, 0));
  EXPECT_EQ(reader_.Header().RowCount, 0u);
  // The file has no raster, so it is incomplete, yet its RowCount is still read in full and
  // replaces the 0 of the previous file.
  Open(PrnWriter(EightPassHeader(1000, 0xFFFFFFFF), 0));
  EXPECT_EQ(reader_.Header().RowCount, 0xFFFFFFFFu);
}

// ---- Summary texts ----

struct SummaryRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const SummaryRow& r) { return os << r.Name; }
  uint32_t RowCount;
  uint32_t YResolution;
  uint32_t RowBytes;
  uint8_t PrintDirection;
  uint8_t ImageMode;
  // In the order pass count, height, width, print direction, ink layers.
  JobSummary Expected;
};

class SummaryTest : public JobHeaderFixture, public ::testing::WithParamInterface<SummaryRow> {};

// No raster is written, so rows that announce any are incomplete files; the texts have to be right
// regardless of the verdict. 14,400 rows at 1440 dpi are 10 inches, hence 254 mm, and 7,200 bytes
// are 28,800 dots at 720 dpi, hence 1016 mm.
TEST_P(SummaryTest, FormatsTheFiveTexts) {
  const SummaryRow& row = GetParam();
  PrnHeader h = EightPassHeader(row.RowBytes, row.RowCount);
  h.YResolution = row.YResolution;
  h.PrintDirection = row.PrintDirection;
  h.ImageMode = row.ImageMode;
  EXPECT_EQ(Open(PrnWriter(h, 0)).Summary, row.Expected);
}

// The number is left-aligned in four places before "mm", which explains "25  mm", "0   mm" and
// "1016mm". Any direction other than 0, here 1, 2 and 255, reads as bidirectional, although the
// field check accepts only 0 and 1.
INSTANTIATE_TEST_SUITE_P(
    Table, SummaryTest,
    ::testing::Values(
        SummaryRow{"EightPass",
                   14400,
                   1440,
                   1000,
                   0,
                   1,
                   {"8  pass", "254 mm", "141 mm", "unidirectional", "KCMY"}},
        // The width text is not truncated: 500.94 mm shows as 501 and still passes the check.
        SummaryRow{"WidestAccepted",
                   1440,
                   1440,
                   3550,
                   1,
                   12,
                   {"8  pass", "25  mm", "501 mm", "bidirectional", "VVWW"}},
        SummaryRow{"FourPass",
                   720,
                   720,
                   1000,
                   2,
                   5,
                   {"4  pass", "25  mm", "141 mm", "bidirectional", "KCMYWWWW"}},
        SummaryRow{"SixteenPass",
                   0,
                   2880,
                   7200,
                   0,
                   0,
                   {"16  pass", "0   mm", "1016mm", "unidirectional", ""}},
        SummaryRow{"ModeOutOfRange",
                   1,
                   1800,
                   355,
                   255,
                   13,
                   {"10  pass", "0   mm", "50  mm", "bidirectional", ""}},
        // Without a pass count the height is a dash, never "inf" (rows / 0) or "nan" (0 / 0).
        SummaryRow{"UnknownResolutionHasNoHeight",
                   14400,
                   1000,
                   1000,
                   0,
                   1,
                   {"0  pass", "-", "141 mm", "unidirectional", "KCMY"}},
        SummaryRow{"UnknownResolutionNoRowsHasNoHeight",
                   0,
                   1000,
                   1000,
                   0,
                   1,
                   {"0  pass", "-", "141 mm", "unidirectional", "KCMY"}}),
    [](const auto& p) { return std::string(p.param.Name); });

// No file opened here supplies a known resolution, so the pass count stays 0 and there is nothing
// to divide the rows by. At 119 bytes the RowCount field is filled and not zero, so the dash does
// not depend on the row count being 0.
TEST_F(JobHeaderFixture, AFileShorterThanItsHeaderHasNoHeight) {
  for (size_t size : {0, 1, 119}) {
    const Outcome o = OpenBytes(std::vector<uint8_t>(size, 0x40));
    EXPECT_EQ(o.Summary.HeightText, "-") << size << " bytes";
  }
}

TEST(ImageModeNameTest, NamesTheTwelveModesAndNothingElse) {
  // The index is the mode number. The empty entries at 0 and 13 are the neighbours just outside
  // the valid range 1 to 12.
  const std::vector<std::string> names = {"",         "KCMY",     "WWWW",   "WW",     "VV",
                                          "KCMYWWWW", "WWWWKCMY", "KCMYWW", "WWKCMY", "KCMYVV",
                                          "VVKCMY",   "WWVV",     "VVWW",   ""};
  for (size_t mode = 0; mode < names.size(); ++mode)
    EXPECT_EQ(ImageModeName(static_cast<uint8_t>(mode)), names[mode]) << "mode " << mode;
  EXPECT_EQ(ImageModeName(255), "");
}

// With the unused bytes at 0xFF, a field read at a wrong offset or with too many bytes would pick
// some of them up and change the verdict or the values checked below.
TEST_F(JobHeaderFixture, UninterpretedHeaderBytesAreIgnored) {
  PrnWriter w(EightPassHeader(1000, 1));
  w.FillUninterpretedHeaderBytes(0xFF);
  const Outcome o = Open(w);
  EXPECT_FALSE(o.Rejection);
  EXPECT_EQ(reader_.Header().RowBytes, 1000u);
  EXPECT_EQ(reader_.Header().ImageMode, 1);
}

}  // namespace
}  // namespace halvex
