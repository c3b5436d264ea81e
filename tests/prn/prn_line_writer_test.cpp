// SPDX-License-Identifier: Apache-2.0
#include "prn/prn_line_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "prn/make_prn.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Checks a writer that makes a print file from picture lines handed over one at a time. Stream
// shows the order of calls: Open, a WriteLine for each line of the source, then Finish, stopping
// at the first error. Channel is the formula behind both Pixel, which makes the streamed bytes,
// and AsRgba, which makes the whole picture, so the two resulting files can be loaded with Bytes
// and compared. Other tests read dots straight from the file, past its 120-byte header, or check
// that misuse, Abandon and an early end of the writer leave no file.
std::vector<char> Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Opaque pixels that differ from column to column and line to line.
uint8_t Channel(uint32_t x, uint32_t y, int c) {
  // The channel changes both slopes, so swapped channels show up, and the product term keeps lines
  // from differing by a constant alone. Channel(1, 2, 1) is 1 x 48 + 2 x 60 + 2 % 29 = 170.
  return static_cast<uint8_t>((x * (37 + 11 * c) + y * (53 + 7 * c) + (x * y) % 29) & 0xFF);
}

class PrnLineWriterTest : public testing::Test {
 protected:
  // Writes `source` through the writer, line by line, in its own format.
  std::optional<std::string> Stream(const LineSource& source, const MakePrnOptions& options,
                                    const std::filesystem::path& out) {
    PrnLineWriter writer(source, options);
    if (auto error = writer.Open(out)) return error;
    const size_t bpp = LineFormatBytes(source.Format);
    std::vector<uint8_t> line(size_t{source.Width} * bpp);
    for (uint32_t y = 0; y < source.Height; ++y) {
      for (uint32_t x = 0; x < source.Width; ++x) {
        for (size_t c = 0; c < bpp; ++c) line[x * bpp + c] = Pixel(source.Format, x, y, int(c));
      }
      if (auto error = writer.WriteLine(line)) return error;
    }
    return writer.Finish();
  }

  // Black8 counts ink, not light: where Channel gives 200, Gray8 sends 200 and Black8 sends 55,
  // while AsRgba holds 200 in all three colours. Alpha is answered before the last line, so
  // Channel isn't asked for a fourth colour.
  static uint8_t Pixel(LineFormat format, uint32_t x, uint32_t y, int c) {
    if (format == LineFormat::Gray8) return Channel(x, y, 0);
    if (format == LineFormat::Black8) return 255 - Channel(x, y, 0);
    if (c == 3) return 255;
    return Channel(x, y, c);
  }

  // The same picture as a whole RGBA image.
  static RgbaImage AsRgba(const LineSource& source) {
    RgbaImage image(source.Width, source.Height);
    for (uint32_t y = 0; y < source.Height; ++y) {
      for (uint32_t x = 0; x < source.Width; ++x) {
        const bool gray = source.Format == LineFormat::Gray8 || source.Format == LineFormat::Black8;
        for (int c = 0; c < 3; ++c) image.At(x, y)[c] = Channel(x, y, gray ? 0 : c);
        image.At(x, y)[3] = 255;
      }
    }
    return image;
  }

  test::TempDir dir_;
};

// Gray and RGB lines are opaque pictures: the file is the one of the same RGBA picture.
class PrnLineWriterFormats : public PrnLineWriterTest,
                             public testing::WithParamInterface<LineFormat> {};

TEST_P(PrnLineWriterFormats, MakeTheFileOfTheSameOpaqueRgbaPicture) {
  // At 62.5 mm the 173 pixels spread over 1772 columns, about 10.2 to a pixel, so the comparison
  // covers scaling by an uneven factor as well as the conversion of the format.
  const LineSource source{173, 41, GetParam()};
  const MakePrnOptions options{8, 62.5, false};
  ASSERT_EQ(Stream(source, options, dir_ / "lines.prn"), std::nullopt);
  ASSERT_EQ(MakePrnFile(AsRgba(source), options, dir_ / "whole.prn"), std::nullopt);
  EXPECT_EQ(Bytes(dir_ / "lines.prn"), Bytes(dir_ / "whole.prn"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "lines.prn.part"));
}

INSTANTIATE_TEST_SUITE_P(Formats, PrnLineWriterFormats,
                         testing::Values(LineFormat::Gray8, LineFormat::Black8, LineFormat::Rgb8,
                                         LineFormat::Rgba8),
                         [](const auto& row) {
                           switch (row.param) {
                             case LineFormat::Gray8:
                               return "Gray8";
                             case LineFormat::Black8:
                               return "Black8";
                             case LineFormat::Rgb8:
                               return "Rgb8";
                             // A format added to the list needs its own case above: here it would
                             // be named Rgba8 a second time, and gtest refuses duplicate names.
                             default:
                               return "Rgba8";
                           }
                         });

struct BlankCase {
  const char* Name;
  LineFormat Format;
  // One pixel as its format stores it, in 1, 3 or 4 bytes; the test repeats it across the line.
  std::vector<uint8_t> Pixel;
  bool WhiteIsBlank;
  bool Inked;  // white underlay and varnish laid
};

void PrintTo(const BlankCase& c, std::ostream* os) {
  *os << c.Name;
}

class PrnLineWriterWhite : public PrnLineWriterTest,
                           public testing::WithParamInterface<BlankCase> {};

// Lines without alpha: pure white is bare surface when asked, any other colour is opaque.
TEST_P(PrnLineWriterWhite, IsBareSurfaceOnlyWhenAskedAndOnlyPureWhite) {
  const BlankCase& c = GetParam();
  const uint32_t width = 64, height = 8;
  PrnLineWriter writer({width, height, c.Format, 720, 720, c.WhiteIsBlank}, {1, 60, false});
  ASSERT_EQ(writer.Open(dir_ / "w.prn"), std::nullopt);
  std::vector<uint8_t> line;
  for (uint32_t x = 0; x < width; ++x) line.insert(line.end(), c.Pixel.begin(), c.Pixel.end());
  for (uint32_t y = 0; y < height; ++y) ASSERT_EQ(writer.WriteLine(line), std::nullopt);
  ASSERT_EQ(writer.Finish(), std::nullopt);
  const std::vector<char> file = Bytes(dir_ / "w.prn");
  const size_t rowBytes = writer.Grid().RowBytes();
  // The white block of the first row: 60 mm gives 1701 columns and 426 bytes a block, so with
  // White as block 4 it starts at 120 + 4 x 426 = 1824. One byte is enough, as the picture is a
  // single colour.
  const char* white = file.data() + 120 + static_cast<int>(PrnBlock::White) * rowBytes;
  // char may be signed, so a 0xFF from the file can read as -1; the cast gives the expected value
  // the same form.
  EXPECT_EQ(white[0], c.Inked ? char(0xFF) : 0);
}

// RgbNearWhite and BlackFaint are one step away from white and must still be inked. An Rgba8 pixel
// with alpha 255 follows the flag as well: opaque white is bare surface when WhiteIsBlank is set.
INSTANTIATE_TEST_SUITE_P(
    Pixels, PrnLineWriterWhite,
    testing::Values(
        BlankCase{"RgbWhiteBlank", LineFormat::Rgb8, {255, 255, 255}, true, false},
        BlankCase{"RgbNearWhite", LineFormat::Rgb8, {255, 255, 254}, true, true},
        BlankCase{"RgbWhiteAsInk", LineFormat::Rgb8, {255, 255, 255}, false, true},
        BlankCase{"GrayWhiteBlank", LineFormat::Gray8, {255}, true, false},
        BlankCase{"GrayBlack", LineFormat::Gray8, {0}, true, true},
        BlankCase{"BlackNone", LineFormat::Black8, {0}, true, false},
        BlankCase{"BlackFaint", LineFormat::Black8, {1}, true, true},
        BlankCase{"RgbaOpaqueWhite", LineFormat::Rgba8, {255, 255, 255, 255}, true, false},
        BlankCase{"RgbaOpaqueWhiteAsInk", LineFormat::Rgba8, {255, 255, 255, 255}, false, true}),
    [](const auto& row) { return std::string(row.param.Name); });

// A picture with transparent parts, flattened onto white (as a raster page or a picture printed
// through the server arrives), makes the file of the picture itself when white is bare surface.
TEST_F(PrnLineWriterTest, APictureFlattenedOntoWhiteMakesThePicturesFile) {
  const uint32_t width = 151, height = 57;
  RgbaImage picture(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture.At(x, y);
      // Capped at 250 so that no opaque pixel is pure white. Such a pixel would be inked in the
      // picture's file but bare surface in the flattened one, and the files would differ.
      for (int c = 0; c < 3; ++c) p[c] = std::min<uint8_t>(Channel(x, y, c), 250);
      // Alpha is 0 or 255 in patches of 7 x 5 pixels, without soft edges, because a
      // half-transparent pixel blended with white would become a new opaque colour. Pixel (0, 0)
      // is clear, (7, 0) opaque.
      p[3] = ((x / 7 + y / 5) % 3 == 0) ? 0 : 255;
    }
  }
  const MakePrnOptions options{7, 70, false};
  ASSERT_EQ(MakePrnFile(picture, options, dir_ / "picture.prn"), std::nullopt);

  PrnLineWriter writer({width, height, LineFormat::Rgb8, 720, 720, true}, options);
  ASSERT_EQ(writer.Open(dir_ / "flat.prn"), std::nullopt);
  std::vector<uint8_t> line(width * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Clear pixels keep a colour in the picture but become 255 here, so the files match only if
      // colour under alpha 0 has no effect on the output.
      for (int c = 0; c < 3; ++c) line[x * 3 + c] = picture.At(x, y)[3] ? picture.At(x, y)[c] : 255;
    }
    ASSERT_EQ(writer.WriteLine(line), std::nullopt);
  }
  ASSERT_EQ(writer.Finish(), std::nullopt);
  EXPECT_EQ(Bytes(dir_ / "flat.prn"), Bytes(dir_ / "picture.prn"));
}

struct Resolution {
  const char* Name;
  uint32_t XDpi, YDpi;
  uint32_t Lines;
  uint32_t FileRows;  // at 50.8 mm: 1440 columns
};

class PrnLineWriterResolutions : public testing::TestWithParam<Resolution> {};

// The height on paper follows the lines' resolution: 1440 file rows per inch whatever it is.
TEST_P(PrnLineWriterResolutions, GiveTheHeightOnPaper) {
  const Resolution& c = GetParam();
  // Multiplied first, as 300 / 720 in whole numbers would be 0: 1440 x 300 / 720 = 600 pixels.
  const uint32_t width = 1440 * c.XDpi / 720;  // two inches across
  PrnLineWriter writer({width, c.Lines, LineFormat::Gray8, c.XDpi, c.YDpi}, {1, 50.8, false});
  // The grid is ready once the writer is constructed, so no file has to be opened here.
  ASSERT_TRUE(writer.Grid().Valid()) << *writer.Grid().Error();
  EXPECT_EQ(writer.Grid().PixelColumns(), 1440u);
  EXPECT_EQ(writer.Grid().RowCount(), c.FileRows);
}

// File rows are Lines / YDpi x 1440: 150 lines at 300 dpi are half an inch, so 720 rows. Square600
// tests the rounding, with 601 / 600 x 1440 = 1442.4 giving 1442.
INSTANTIATE_TEST_SUITE_P(Lines, PrnLineWriterResolutions,
                         testing::Values(Resolution{"Square720", 720, 720, 360, 720},
                                         Resolution{"Grid720x1440", 720, 1440, 720, 720},
                                         Resolution{"Square300", 300, 300, 150, 720},
                                         Resolution{"Wide1440x720", 1440, 720, 360, 720},
                                         Resolution{"Square600", 600, 600, 601, 1442}),
                         [](const auto& row) { return std::string(row.param.Name); });

// Lines at the file's own 720 x 1440 grid are taken one for one: each file row is its line.
TEST_F(PrnLineWriterTest, LinesOnTheFileGridAreTakenOneForOne) {
  const uint32_t width = 1440, height = 24;
  PrnLineWriter writer({width, height, LineFormat::Gray8, 720, 1440}, {4, 50.8, false});
  ASSERT_EQ(writer.Open(dir_ / "grid.prn"), std::nullopt);
  ASSERT_EQ(writer.Grid().RowCount(), height);
  for (uint32_t y = 0; y < height; ++y) {
    // Black on odd lines, white on even ones: a sampling between lines would give grey.
    std::vector<uint8_t> line(width, y % 2 ? 0 : 255);
    ASSERT_EQ(writer.WriteLine(line), std::nullopt);
  }
  ASSERT_EQ(writer.Finish(), std::nullopt);
  const std::vector<char> file = Bytes(dir_ / "grid.prn");
  const size_t rowBytes = writer.Grid().RowBytes();
  ASSERT_EQ(file.size(), 120 + height * 6 * rowBytes);
  for (uint32_t y = 0; y < height; ++y) {
    // A row has six blocks of 360 bytes, so the black block of row 1 starts at 120 + (6 + 3) x 360
    // = 3360. The 1440 columns leave no spare dots in those bytes, so a full block is 0xFF to its
    // last byte.
    const char* black = file.data() + 120 + (y * 6 + static_cast<int>(PrnBlock::Black)) * rowBytes;
    const bool full = std::all_of(black, black + rowBytes, [](char b) { return b == char(0xFF); });
    const bool empty = std::all_of(black, black + rowBytes, [](char b) { return b == 0; });
    EXPECT_TRUE(y % 2 ? full : empty) << "row " << y;
  }
}

struct Misuse {
  const char* Name;
  uint32_t LinesSent;
  // A correct line here is 100 pixels x 3 bytes = 300.
  size_t LineBytes;  // of each line sent
  const char* Expected;
};

class PrnLineWriterMisuse : public PrnLineWriterTest, public testing::WithParamInterface<Misuse> {};

// A picture cut short, grown long or sent with the wrong line size leaves no file.
TEST_P(PrnLineWriterMisuse, IsRefusedAndLeavesNoFile) {
  const Misuse& c = GetParam();
  const auto out = dir_ / "bad.prn";
  std::optional<std::string> error;
  {
    // The inner scope ends the writer before the last check, so that check also covers what its
    // destructor does.
    PrnLineWriter writer({100, 10, LineFormat::Rgb8}, {1, 80, false});
    ASSERT_EQ(writer.Open(out), std::nullopt);
    const std::vector<uint8_t> line(c.LineBytes, 128);
    // Stops at the first error: of 11 lines, the eleventh WriteLine fails. A picture cut short
    // gets through the loop and is refused by Finish.
    for (uint32_t y = 0; y < c.LinesSent && !error; ++y) error = writer.WriteLine(line);
    if (!error) error = writer.Finish();
    ASSERT_NE(error, std::nullopt);
    EXPECT_NE(error->find(c.Expected), std::string::npos) << *error;
    // The error stays: nothing more is taken.
    EXPECT_EQ(writer.WriteLine(line), error);
    // Checked while the writer still lives, so the error itself must remove the temporary file,
    // not the destructor.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "bad.prn.part"));
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Pictures, PrnLineWriterMisuse,
                         testing::Values(Misuse{"CutShort", 9, 300, "after 9 of its 10 lines"},
                                         Misuse{"NoLines", 0, 300, "after 0 of its 10 lines"},
                                         Misuse{"OneLineTooMany", 11, 300, "more than its 10"},
                                         Misuse{"ShortLine", 1, 299, "299 bytes, not 300"},
                                         Misuse{"RgbaLineForRgb", 1, 400, "400 bytes, not 300"}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(PrnLineWriterTest, AnAbandonedOrUnfinishedFileIsRemoved) {
  const std::vector<uint8_t> line(100 * 3, 0);
  {
    PrnLineWriter writer({100, 10, LineFormat::Rgb8}, {1, 80, false});
    ASSERT_EQ(writer.Open(dir_ / "a.prn"), std::nullopt);
    ASSERT_EQ(writer.WriteLine(line), std::nullopt);
    ASSERT_TRUE(std::filesystem::exists(dir_ / "a.prn.part"));
    // Must remove the file at once, not when the writer goes out of scope, and leave the writer
    // closed to further lines.
    writer.Abandon();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "a.prn.part"));
    EXPECT_NE(writer.WriteLine(line), std::nullopt);
  }
  {
    // Neither Finish nor Abandon is called, so leaving the scope has to remove the file.
    PrnLineWriter writer({100, 10, LineFormat::Rgb8}, {1, 80, false});
    ASSERT_EQ(writer.Open(dir_ / "b.prn"), std::nullopt);
    ASSERT_EQ(writer.WriteLine(line), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.prn.part"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.prn"));
}

TEST_F(PrnLineWriterTest, RefusedValuesAndUnwritablePlacesAreReported) {
  // Constructing with a bad width gives no error by itself; Open is where the caller gets the
  // refusal.
  PrnLineWriter tooWide({100, 10, LineFormat::Gray8}, {1, 600, false});
  EXPECT_NE(tooWide.Open(dir_ / "w.prn"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "w.prn.part"));

  // Zero dots per inch would leave the picture without a size on paper, so Open must refuse it.
  PrnLineWriter noResolution({100, 10, LineFormat::Gray8, 0, 720}, {1, 80, false});
  EXPECT_NE(noResolution.Open(dir_ / "r.prn"), std::nullopt);

  PrnLineWriter nowhere({100, 10, LineFormat::Gray8}, {1, 80, false});
  const auto error = nowhere.Open(dir_ / "missing" / "x.prn");
  ASSERT_NE(error, std::nullopt);
  EXPECT_NE(error->find("cannot write"), std::string::npos);
}

}  // namespace
}  // namespace halvex
