// SPDX-License-Identifier: Apache-2.0
#include "prn/make_prn.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "common/operator_panel.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/prn_header.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Checks how a picture becomes a print file, first in memory and then on disk. Solid supplies
// one-colour pictures, PrnRasterizer turns them into rows of two-bit dots, and DotOf and MeanDot
// unpack those rows for comparison with expected drop sizes. The file tests write through
// MakePrnFile and the PNG functions, then read the result back through JobFile and
// JobHeaderReader, with QuietPanel collecting messages so that a complaint from the reader fails
// the test. Refused values and failed writes must come back as an error and leave no output or
// ".part" file behind.
class QuietPanel : public OperatorPanel {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}
  std::vector<std::string> messages;
};

// Zero width or height skips the loops and gives an empty image, which the EmptyImage case relies
// on.
RgbaImage Solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  RgbaImage image(w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) image.At(x, y)[c] = rgba[c];
  return image;
}

// A raster row holds its blocks one after another, each rowBytes long, in the numeric order of
// PrnBlock. A byte packs four dots with the leftmost in the top bits: x = 5 reads byte 1 of the
// block and shifts by 4. Nothing checks x against the row, so the caller must stay within rowBytes
// * 4.
uint8_t DotOf(const std::vector<uint8_t>& row, uint32_t rowBytes, PrnBlock block, uint32_t x) {
  const uint8_t byte = row[static_cast<size_t>(block) * rowBytes + x / 4];
  return (byte >> (6 - 2 * (x % 4))) & 3;
}

// Mean drop size of one block over a whole raster row.
double MeanDot(const PrnRasterizer& r, const std::vector<uint8_t>& row, PrnBlock block) {
  // Padding dots stay out of both the sum and the divisor. The rasterizer must be valid with at
  // least one column, or this divides by zero.
  double sum = 0;
  for (uint32_t x = 0; x < r.PixelColumns(); ++x) sum += DotOf(row, r.RowBytes(), block, x);
  return sum / r.PixelColumns();
}

TEST(ImageModeFromName, NamesTheTwelveModesAndNothingElse) {
  for (uint8_t mode = 1; mode <= 12; ++mode) {
    EXPECT_EQ(ImageModeFromName(ImageModeName(mode)), mode) << ImageModeName(mode);
  }
  // Lower case is accepted too. The refused names below cover an empty one, one that stops short
  // of a full name and one that runs past it.
  EXPECT_EQ(ImageModeFromName("wwkcmy"), 8);
  EXPECT_FALSE(ImageModeFromName(""));
  EXPECT_FALSE(ImageModeFromName("KCM"));
  EXPECT_FALSE(ImageModeFromName("KCMYX"));
}

TEST(PrnRasterizer, ScalesToTheWidthAndDoublesTheRowsFor1440Dpi) {
  const RgbaImage image = Solid(400, 100, {0, 0, 0, 255});
  PrnRasterizer r(image, {.ImageMode = 1, .WidthMm = 80, .Bidirectional = false});
  ASSERT_TRUE(r.Valid()) << *r.Error();
  // 80 / 25.4 x 720 is 2267.7, rounded to 2268; at four dots a byte that fills 567 bytes exactly.
  EXPECT_EQ(r.PixelColumns(), 2268u);  // 80 mm at 720 dpi
  EXPECT_EQ(r.RowBytes(), 567u);
  EXPECT_EQ(r.RowCount(), 1134u);  // 100 x 2268 / 400 x 2
}

struct BadValues {
  const char* Name;
  uint32_t Width, Height;
  MakePrnOptions Options;
};

void PrintTo(const BadValues& c, std::ostream* os) {
  *os << c.Name;
}

class PrnRasterizerRefuses : public testing::TestWithParam<BadValues> {};

TEST_P(PrnRasterizerRefuses, WithAReason) {
  const BadValues& c = GetParam();
  const RgbaImage image = Solid(c.Width, c.Height, {0, 0, 0, 255});
  PrnRasterizer r(image, c.Options);
  // The constructor reports bad values through Valid and Error. This must be an ASSERT, because
  // the next line dereferences the error.
  ASSERT_FALSE(r.Valid());
  EXPECT_FALSE(r.Error()->empty());
}

// The options are given in order as image mode, width in mm and bidirectional. NaN has its own
// case because it compares false with both width limits, so a check that only asks "too small or
// too large" would let it through. In the last case 10 px become 14173 columns, so 30,000 rows
// grow to about 85 million.
INSTANTIATE_TEST_SUITE_P(Values, PrnRasterizerRefuses,
                         testing::Values(BadValues{"EmptyImage", 0, 0, {1, 80, false}},
                                         BadValues{"ModeZero", 10, 10, {0, 80, false}},
                                         BadValues{"ModeThirteen", 10, 10, {13, 80, false}},
                                         BadValues{"WidthZero", 10, 10, {1, 0, false}},
                                         BadValues{"WidthNegative", 10, 10, {1, -80, false}},
                                         BadValues{
                                             "WidthNotANumber", 10, 10, {1, std::nan(""), false}},
                                         BadValues{"NarrowerThanPaper", 10, 10, {1, 49.5, false}},
                                         BadValues{"WiderThanPaper", 10, 10, {1, 501, false}},
                                         // 500 mm wide and 30,000 px tall would pass 4 GiB.
                                         BadValues{"FilePast4GiB", 10, 30000, {1, 500, false}}),
                         [](const auto& row) { return std::string(row.param.Name); });

struct Separation {
  const char* Name;
  std::array<uint8_t, 4> Rgba;
  // Expected mean drop size per block (Y, M, C, K, W, V), within 0.1.
  std::array<double, 6> Mean;
};

void PrintTo(const Separation& c, std::ostream* os) {
  *os << c.Name;
}

class PrnRasterizerSeparates : public testing::TestWithParam<Separation> {};

TEST_P(PrnRasterizerSeparates, IntoTheDocumentedBlocks) {
  const Separation& c = GetParam();
  const RgbaImage image = Solid(64, 16, c.Rgba);
  PrnRasterizer r(image, {1, 60, false});
  ASSERT_TRUE(r.Valid());
  std::vector<uint8_t> row(6 * r.RowBytes());
  // Average over eight rows so the dither matrix is seen whole.
  std::array<double, 6> mean{};
  // Each row adds an eighth of its mean, so the sum is the average. The buffer is not cleared
  // between rows: RasterRow has to write the empty dots as well, or leftovers could raise the
  // MidGrey mean.
  for (uint32_t y = 0; y < 8; ++y) {
    r.RasterRow(y, row.data());
    for (int b = 0; b < 6; ++b) mean[b] += MeanDot(r, row, static_cast<PrnBlock>(b)) / 8;
  }
  for (int b = 0; b < 6; ++b) EXPECT_NEAR(mean[b], c.Mean[b], 0.1) << "block " << b;
}

// The white and varnish blocks are expected full under opaque pixels even though the mode is 1.
// Grey goes to black alone: (255 - 128) / 255 x 3 gives 1.49. An alpha of 100 lays no dots at all,
// not even white, rather than a lighter tint.
INSTANTIATE_TEST_SUITE_P(
    Colours, PrnRasterizerSeparates,
    testing::Values(Separation{"Transparent", {0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
                    Separation{"White", {255, 255, 255, 255}, {0, 0, 0, 0, 3, 3}},
                    Separation{"Black", {0, 0, 0, 255}, {0, 0, 0, 3, 3, 3}},
                    Separation{"Cyan", {0, 255, 255, 255}, {0, 0, 3, 0, 3, 3}},
                    Separation{"Magenta", {255, 0, 255, 255}, {0, 3, 0, 0, 3, 3}},
                    Separation{"Yellow", {255, 255, 0, 255}, {3, 0, 0, 0, 3, 3}},
                    Separation{"Red", {255, 0, 0, 255}, {3, 3, 0, 0, 3, 3}},
                    Separation{"MidGrey", {128, 128, 128, 255}, {0, 0, 0, 1.49, 3, 3}},
                    Separation{"HalfTransparentBlack", {0, 0, 0, 100}, {0, 0, 0, 0, 0, 0}}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(PrnRasterizer, LeavesThePaddingColumnsOfTheLastByteEmpty) {
  // 50.1 mm gives 1420 columns: RowBytes 355, all columns used; 50.2 mm gives 1423: one spare.
  const RgbaImage image = Solid(8, 8, {0, 0, 0, 255});
  PrnRasterizer r(image, {1, 50.2, false});
  ASSERT_TRUE(r.Valid()) << *r.Error();
  ASSERT_EQ(r.PixelColumns(), 1423u);
  ASSERT_EQ(r.RowBytes(), 356u);
  std::vector<uint8_t> row(6 * r.RowBytes());
  r.RasterRow(0, row.data());
  // Byte 355 holds columns 1420 to 1423. Finding ink in 1422, the last real column, shows that the
  // empty dot after it is padding and not a picture that ended early.
  EXPECT_EQ(DotOf(row, r.RowBytes(), PrnBlock::Black, 1422), 3);
  for (int b = 0; b < 6; ++b) EXPECT_EQ(DotOf(row, r.RowBytes(), PrnBlock(b), 1423), 0) << b;
}

class MakePrnFileTest : public testing::Test {
 protected:
  test::TempDir dir_;
};

TEST_F(MakePrnFileTest, WritesAFileThatOpenFileAccepts) {
  RgbaImage image = Solid(40, 10, {0, 255, 255, 255});
  const auto path = dir_ / "out.prn";
  ASSERT_EQ(MakePrnFile(image, {8, 100, true}, path), std::nullopt);
  ASSERT_FALSE(std::filesystem::exists(dir_ / "out.prn.part"));

  JobFile file;
  ASSERT_TRUE(file.Open(path));
  QuietPanel panel;
  JobHeaderReader reader(file, panel);
  // Taken before the header is read, so the checks below depend on this reference showing what
  // ReadJobHeader fills in afterwards.
  const JobPlan& job = reader.Header();
  reader.ReadJobHeader();
  EXPECT_EQ(reader.CheckJobLimits(), std::nullopt);
  EXPECT_TRUE(panel.messages.empty());
  EXPECT_EQ(job.PassCount, 8);
  EXPECT_EQ(job.ImageMode, 8);
  EXPECT_EQ(job.PrintDirection, 1);
  EXPECT_EQ(job.BitsPerPixel, 2);
  EXPECT_EQ(job.RowBytes, 709u);  // 100 mm: 2835 columns
  // 10 x 2835 / 40 x 2 is 1417.5, rounded up to 1418.
  EXPECT_EQ(job.RowCount, 1418u);
  EXPECT_EQ(file.Size(), 120u + 6u * 709u * 1418u);

  // The first row: cyan in block 3 (plane 3, head channel 5), white in block 5.
  std::vector<uint8_t> row(6 * 709);
  ASSERT_TRUE(file.Seek(120));
  ASSERT_EQ(file.Read(row.data(), row.size()), row.size());
  // Offsets count blocks from zero, so 2 * 709 is where cyan starts. 0xFF is four dots of size 3.
  EXPECT_EQ(row[2 * 709], 0xFF);
  EXPECT_EQ(row[3 * 709], 0x00);
  EXPECT_EQ(row[4 * 709], 0xFF);
}

TEST_F(MakePrnFileTest, RefusedValuesLeaveNoFile) {
  RgbaImage image = Solid(40, 10, {0, 0, 0, 255});
  const auto path = dir_ / "out.prn";
  EXPECT_NE(MakePrnFile(image, {1, 600, false}, path), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.prn.part"));
}

TEST_F(MakePrnFileTest, AnUnwritableTargetIsReported) {
  RgbaImage image = Solid(40, 10, {0, 0, 0, 255});
  // The folder "missing" is never created, so the values are good and only the write can fail.
  const auto error = MakePrnFile(image, {1, 80, false}, dir_ / "missing" / "out.prn");
  ASSERT_NE(error, std::nullopt);
  EXPECT_NE(error->find("cannot write"), std::string::npos);
}

TEST_F(MakePrnFileTest, PngRoundTripAndUnreadableImages) {
  RgbaImage image(3, 2);
  // The 24 bytes run from 0 to 253 without repeating, so swapped channels or pixels would show.
  // Alpha varies as well, so colours must survive the round trip unchanged under partial
  // transparency.
  for (size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = static_cast<uint8_t>(i * 11);
  ASSERT_EQ(WritePngImage(dir_ / "a.png", image), std::nullopt);
  RgbaImage back;
  ASSERT_EQ(ReadPngImage(dir_ / "a.png", back), std::nullopt);
  EXPECT_EQ(back.Width, 3u);
  EXPECT_EQ(back.Height, 2u);
  EXPECT_EQ(back.Pixels, image.Pixels);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(dir_ / "not.png") << "this is no picture";
  EXPECT_NE(MakePrnFromPng(dir_ / "not.png", dir_ / "x.prn", {}), std::nullopt);
  EXPECT_NE(MakePrnFromPng(dir_ / "absent.png", dir_ / "x.prn", {}), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.prn"));
}

// Writers that end with a rename: when the rename fails (a folder holds the name), the message
// gives its reason, never the outcome of removing the temporary file ("Success").
struct RenameCase {
  const char* Name;
  // A plain function pointer, so the lambdas in the table below must not capture anything.
  std::optional<std::string> (*Write)(const std::filesystem::path& target);
};

class ARenameThatFails : public MakePrnFileTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(ARenameThatFails, IsReportedWithItsOwnReason) {
  const auto target = dir_ / "picture";
  // A file cannot be renamed over a directory, which forces the failure at the last step. The
  // inner folder lets the test see that the target's contents survive.
  std::filesystem::create_directories(target / "inside");
  const std::optional<std::string> error = GetParam().Write(target);
  ASSERT_NE(error, std::nullopt);
  EXPECT_NE(error->find("cannot write " + target.string() + ": "), std::string::npos) << *error;
  EXPECT_EQ(error->find("Success"), std::string::npos) << *error;
  EXPECT_NE(error->find(std::error_code(EISDIR, std::generic_category()).message()),
            std::string::npos)
      << *error;
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside")) << "the folder is left alone";
  std::filesystem::path part = target;
  // += appends to the name itself and gives "picture.part"; / would name a file inside the folder.
  part += ".part";
  EXPECT_FALSE(std::filesystem::exists(part));
}

INSTANTIATE_TEST_SUITE_P(
    Writers, ARenameThatFails,
    testing::Values(RenameCase{"Png",
                               [](const std::filesystem::path& target) {
                                 return WritePngImage(target, Solid(4, 4, {0, 0, 0, 255}));
                               }},
                    RenameCase{
                        "PrintFile",
                        [](const std::filesystem::path& target) {
                          // Picture and options must be ones the rasterizer accepts, or the error
                          // would come from there and the rename would never be tried.
                          return MakePrnFile(Solid(40, 10, {0, 0, 0, 255}), {1, 80, false}, target);
                        }}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex
