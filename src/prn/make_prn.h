// SPDX-License-Identifier: Apache-2.0
#pragma once
// A small converter of our own from a picture to a print file the rotary printer accepts: 8 passes
// at 720 x 1440 dpi, 2-bit dots.
//
// The picture is scaled to the chosen width (the height follows its aspect; 1440 rows per inch
// make two file rows per 720 dpi pixel row) and separated into the six planes of a file row:
//
//   file block  plane  head channel  ink
//   1           5      7             yellow (Y)
//   2           4      6             magenta (M)
//   3           3      5             cyan (C)
//   4           2      4             black (K)
//   5           1      2, 3 (0, 1)   white (W)
//   6           0      0, 1          varnish (V)
//
// so the mode names, which read "KCMY" for head channels 4 to 7, name the colour planes 2 to 5 in
// that order. Colour is separated with full black replacement (K takes the common part of C, M and
// Y) and each ink is turned into 2-bit drop sizes (0 none, 1 small, 2 medium, 3 large) by ordered
// dithering with an 8 x 8 Bayer matrix. Where the picture is opaque (alpha at least one half)
// white and varnish get a large drop and the colour is printed; transparent parts get no ink at
// all. Which planes the printer then uses is the ImageMode's choice.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "prn/png_image.h"

namespace halvex {

struct MakePrnOptions {
  uint8_t ImageMode = 1;  // "KCMY"
  double WidthMm = 80.0;
  bool Bidirectional = false;
};

// Index of a file row's blocks by ink, in file order.
enum class PrnBlock : uint8_t { Yellow = 0, Magenta, Cyan, Black, White, Varnish };
inline constexpr int kPrnBlockCount = 6;

// The ImageMode whose name is `name` ("KCMY" .. "VVWW", letter case ignored), none for others.
std::optional<uint8_t> ImageModeFromName(std::string_view name);

// The shape of the print file made from a picture of SourceWidth x SourceHeight pixels, and the
// making of its rows. A file row is sampled bilinearly from two neighbouring picture rows, so a
// maker that receives the picture line by line needs only the last two lines.
class PrnGrid {
 public:
  // `sourceRowsPerColumn` is the picture's vertical resolution over its horizontal one (1 for
  // square pixels, 2 for a 720 x 1440 dpi raster); the height on paper follows from it.
  // Valid() says whether the values fit the printer; Error() gives the reason when not.
  PrnGrid(uint32_t sourceWidth, uint32_t sourceHeight, const MakePrnOptions& options,
          double sourceRowsPerColumn = 1.0);

  bool Valid() const { return !error_; }
  const std::optional<std::string>& Error() const { return error_; }

  uint32_t SourceWidth() const { return sourceWidth_; }
  uint32_t SourceHeight() const { return sourceHeight_; }
  uint32_t PixelColumns() const { return pixelColumns_; }  // the picture's dots across
  uint32_t RowBytes() const { return rowBytes_; }
  uint32_t RowCount() const { return rowCount_; }
  size_t FileRowBytes() const { return size_t{kPrnBlockCount} * rowBytes_; }

  // The 120 header bytes of the file.
  std::vector<uint8_t> Header() const;

  // The two picture rows file row `row` is sampled from, and the weight of the lower one.
  struct SourceRows {
    uint32_t Upper = 0;
    uint32_t Lower = 0;  // Upper + 1, or Upper at the picture's last row
    double LowerWeight = 0;
  };
  SourceRows RowsOf(uint32_t row) const;

  // File row `row` from the RGBA picture rows RowsOf(row) names: six blocks of RowBytes bytes in
  // file order (FileRowBytes() bytes at `out`).
  void RenderRow(uint32_t row, const uint8_t* upperRgba, const uint8_t* lowerRgba,
                 uint8_t* out) const;

 private:
  struct ColumnTap {
    uint32_t Left = 0;
    uint32_t Right = 0;
    double RightWeight = 0;
  };

  MakePrnOptions options_;
  std::optional<std::string> error_;
  uint32_t sourceWidth_ = 0;
  uint32_t sourceHeight_ = 0;
  uint32_t pixelColumns_ = 0;
  uint32_t rowBytes_ = 0;
  uint32_t rowCount_ = 0;
  std::vector<ColumnTap> columns_;  // per file column, the picture columns it is sampled from
};

// The print file of a whole picture in memory, row by row in any order.
class PrnRasterizer {
 public:
  PrnRasterizer(const RgbaImage& image, const MakePrnOptions& options);

  bool Valid() const { return grid_.Valid(); }
  const std::optional<std::string>& Error() const { return grid_.Error(); }

  uint32_t PixelColumns() const { return grid_.PixelColumns(); }
  uint32_t RowBytes() const { return grid_.RowBytes(); }
  uint32_t RowCount() const { return grid_.RowCount(); }
  std::vector<uint8_t> Header() const { return grid_.Header(); }
  // File row `row`: six blocks of RowBytes bytes in file order (6 x RowBytes bytes at `out`).
  void RasterRow(uint32_t row, uint8_t* out) const;

 private:
  const RgbaImage& image_;
  PrnGrid grid_;
};

// Writes the print file for `image`, feeding its rows to a PrnLineWriter. Through a part file
// (the default) the file appears whole or not at all. A `stop` that becomes true ends the file
// between two lines, unfinished (a large page takes minutes).
std::optional<std::string> MakePrnFile(const RgbaImage& image, const MakePrnOptions& options,
                                       const std::filesystem::path& out,
                                       FileWriting writing = FileWriting::ThroughPart,
                                       const std::atomic<bool>* stop = nullptr);

// Reads the PNG and writes the print file. The picture is decoded whole (libpng converts every
// PNG form to RGBA that way); the file rows are made and written one at a time.
std::optional<std::string> MakePrnFromPng(const std::filesystem::path& png,
                                          const std::filesystem::path& out,
                                          const MakePrnOptions& options,
                                          FileWriting writing = FileWriting::ThroughPart,
                                          const std::atomic<bool>* stop = nullptr);

}  // namespace halvex
