// SPDX-License-Identifier: Apache-2.0
#include "prn/make_prn.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <system_error>

#include "jobfile/job_header.h"
#include "jobfile/prn_header.h"
#include "prn/prn_line_writer.h"

namespace halvex {

namespace {

// Turns a picture into the dots of a print file. PrnGrid fixes the output size and the column
// sampling once, in its constructor; after that RowsOf names the two picture rows behind a file
// row and RenderRow blends, separates and dithers them into six ink blocks. A refused input leaves
// its reason in error_ and the remaining fields unset, so Valid() has to be checked before rows
// are made. Rendering changes no member, so rows can be made in any order: PrnRasterizer does so
// from a picture in memory, while MakePrnFile feeds picture lines to a PrnLineWriter.
constexpr double kMmPerInch = 25.4;
constexpr uint32_t kXDpi = 720;
constexpr uint32_t kYDpi = 1440;  // 8 passes
// Band offsets in the reader are 32-bit, so every byte of the file must lie below 4 GiB.
constexpr uint64_t kMaxFileBytes = uint64_t{1} << 32;

// The classic 8 x 8 ordered-dither matrix; thresholds (value + 0.5) / 64.
constexpr std::array<std::array<uint8_t, 8>, 8> kBayer8{{
    {0, 32, 8, 40, 2, 34, 10, 42},
    {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},
    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},
    {63, 31, 55, 23, 61, 29, 53, 21},
}};

// An ink amount 0..1 as a drop size 0..3.
uint8_t DitherDot(double amount, uint32_t x, uint32_t y) {
  // The thresholds run from 1/128 to 127/128, so an amount of 0 stays 0 in each cell and 1 gives
  // 3. An amount of 0.5 scales to 1.5: the 32 cells with a threshold of at least one half give 2
  // and the other 32 give 1, which averages 1.5 over the tile.
  const double threshold = (kBayer8[y % 8][x % 8] + 0.5) / 64.0;
  const double level = std::floor(std::clamp(amount, 0.0, 1.0) * 3.0 + threshold);
  return static_cast<uint8_t>(std::clamp(level, 0.0, 3.0));
}

// Four dots share a byte, the leftmost in the top two bits: x = 5 goes to byte 1, shifted left by
// 4. The dot is ORed in, so the block must be zeroed first and each position written once, with a
// dot of 0 to 3.
void PutDot(uint8_t* block, uint32_t x, uint8_t dot) {
  block[x / 4] |= static_cast<uint8_t>(dot << (6 - 2 * (x % 4)));
}

}  // namespace

std::optional<uint8_t> ImageModeFromName(std::string_view name) {
  for (int mode = 1; mode <= 12; ++mode) {
    const std::string_view known = ImageModeName(static_cast<uint8_t>(mode));
    // The lengths are compared first because std::equal takes no end for `name` and would read
    // past a shorter one.
    if (known.size() == name.size() &&
        std::equal(known.begin(), known.end(), name.begin(), [](char a, char b) {
          // toupper is undefined for negative values, which a plain char can hold, hence the
          // casts.
          return std::toupper(static_cast<unsigned char>(a)) ==
                 std::toupper(static_cast<unsigned char>(b));
        })) {
      return static_cast<uint8_t>(mode);
    }
  }
  return std::nullopt;
}

PrnGrid::PrnGrid(uint32_t sourceWidth, uint32_t sourceHeight, const MakePrnOptions& options,
                 double sourceRowsPerColumn)
    : options_(options), sourceWidth_(sourceWidth), sourceHeight_(sourceHeight) {
  if (sourceWidth == 0 || sourceHeight == 0) {
    error_ = "the image is empty";
    return;
  }
  if (options.ImageMode < 1 || options.ImageMode > 12) {
    error_ = "the image mode must be one of the twelve (1 to 12)";
    return;
  }
  // This bound is deliberately loose: it only keeps the rounding below within range. The exact
  // limits are checked on the finished row width.
  if (!std::isfinite(options.WidthMm) || options.WidthMm <= 0 ||
      options.WidthMm > 2 * kMaxPaperWidthMm) {
    error_ = "the width must be " + std::to_string(kMinPaperWidthMm) + " to " +
             std::to_string(kMaxPaperWidthMm) + " mm";
    return;
  }
  if (!std::isfinite(sourceRowsPerColumn) || sourceRowsPerColumn <= 0) {
    error_ = "the picture's resolution is not a usable one";
    return;
  }
  // 80 mm gives 80 x 720 / 25.4 = 2267.7, so 2268 columns; at four dots a byte, rounded up, that
  // is 567 bytes per block.
  pixelColumns_ = static_cast<uint32_t>(std::lround(options.WidthMm * kXDpi / kMmPerInch));
  rowBytes_ = (pixelColumns_ + 3) / 4;
  // The printer judges the width from RowBytes the way Open File does; refuse what it refuses.
  const auto fileWidthMm = static_cast<uint32_t>(rowBytes_ * 4.0 * kMmPerInch / kXDpi);
  if (pixelColumns_ == 0 || fileWidthMm < kMinPaperWidthMm || fileWidthMm > kMaxPaperWidthMm) {
    error_ = "the width must be " + std::to_string(kMinPaperWidthMm) + " to " +
             std::to_string(kMaxPaperWidthMm) + " mm (the printer's paper limits)";
    return;
  }
  // Height follows width: a 1000 x 500 picture at 2268 columns has scale 2.268 and, with square
  // pixels, 500 x 2.268 x 2 = 2268 rows. With sourceRowsPerColumn at 2 it would have 1134.
  const double scale = static_cast<double>(pixelColumns_) / sourceWidth;
  // Square pixels divide by exactly 1, so their row count is the one make-prn always had.
  const double rows =
      std::round(sourceHeight * scale * (static_cast<double>(kYDpi) / kXDpi) / sourceRowsPerColumn);
  // The size is worked out in double so that a huge picture cannot wrap round and pass the test.
  // Passing it also guarantees that the row count fits 32 bits.
  const double bytes = kPrnHeaderBytes + rows * kPrnBlockCount * rowBytes_;
  if (rows < 1 || bytes >= static_cast<double>(kMaxFileBytes)) {
    error_ = "the image scaled to " + std::to_string(options.WidthMm) +
             " mm would make a print file of 4 GiB or more; choose a smaller width or image";
    return;
  }
  rowCount_ = static_cast<uint32_t>(rows);

  // Pixel centres of the file grid mapped onto the picture.
  columns_.resize(pixelColumns_);
  for (uint32_t x = 0; x < pixelColumns_; ++x) {
    // Going from 4 picture columns to 8 file columns, x = 1 maps to 0.25: column 0 with a quarter
    // of column 1. x = 0 maps to -0.25 and x = 7 to 3.25, beyond the outer centres, so the clamp
    // pins them to columns 0 and 3; a negative value must not reach the unsigned cast.
    const double sx = (x + 0.5) * sourceWidth / pixelColumns_ - 0.5;
    const double fx = std::clamp(sx, 0.0, sourceWidth - 1.0);
    const auto x0 = static_cast<uint32_t>(fx);
    columns_[x] = {x0, std::min(x0 + 1, sourceWidth - 1), fx - x0};
  }
}

std::vector<uint8_t> PrnGrid::Header() const {
  std::vector<uint8_t> bytes(kPrnHeaderBytes, 0);
  PrnHeader header;
  header.RowCount = rowCount_;
  // Must agree with the two-bit packing in PutDot.
  header.BitsPerPixel = 2;
  header.XResolution = kXDpi;
  header.YResolution = kYDpi;
  header.RowBytes = rowBytes_;
  header.PrintDirection = options_.Bidirectional ? 1 : 0;
  header.ImageMode = options_.ImageMode;
  EncodePrnHeader(header, std::span<uint8_t, kPrnHeaderBytes>(bytes.data(), kPrnHeaderBytes));
  return bytes;
}

// Uses the same centre mapping as the columns. Upper and Lower do not decrease as `row` grows, and
// they differ by at most one; PrnLineWriter depends on both to get by with two held lines.
PrnGrid::SourceRows PrnGrid::RowsOf(uint32_t row) const {
  const double sy = (row + 0.5) * sourceHeight_ / rowCount_ - 0.5;
  const double fy = std::clamp(sy, 0.0, sourceHeight_ - 1.0);
  const auto y0 = static_cast<uint32_t>(fy);
  return {y0, std::min(y0 + 1, sourceHeight_ - 1), fy - y0};
}

void PrnGrid::RenderRow(uint32_t row, const uint8_t* upperRgba, const uint8_t* lowerRgba,
                        uint8_t* out) const {
  // PutDot only sets bits, and transparent dots are skipped below, so whatever `out` held before
  // would show through as ink.
  std::memset(out, 0, FileRowBytes());
  std::array<uint8_t*, kPrnBlockCount> block{};
  for (int b = 0; b < kPrnBlockCount; ++b) block[b] = out + size_t(b) * rowBytes_;

  const double wy = RowsOf(row).LowerWeight;
  for (uint32_t x = 0; x < pixelColumns_; ++x) {
    const ColumnTap& column = columns_[x];
    const double wx = column.RightWeight;
    // Colours are interpolated weighted by their alpha, so the colour of a transparent
    // neighbour (often black) does not darken the edge of an opaque area.
    const std::array<std::pair<const uint8_t*, double>, 4> taps{{
        {upperRgba + size_t{column.Left} * 4, (1 - wx) * (1 - wy)},
        {upperRgba + size_t{column.Right} * 4, wx * (1 - wy)},
        {lowerRgba + size_t{column.Left} * 4, (1 - wx) * wy},
        {lowerRgba + size_t{column.Right} * 4, wx * wy},
    }};
    std::array<double, 4> rgba{};
    for (const auto& [pixel, weight] : taps) {
      // With opaque red and transparent black at equal weights, red and alpha both sum to 0.5, and
      // the division below restores full red.
      const double alpha = pixel[3] / 255.0 * weight;
      for (int c = 0; c < 3; ++c) rgba[c] += pixel[c] / 255.0 * alpha;
      rgba[3] += alpha;
    }
    // Exactly one half still prints. Skipping the rest also keeps the division below away from
    // zero.
    if (rgba[3] < 0.5) continue;  // transparent: no ink
    for (int c = 0; c < 3; ++c) rgba[c] /= rgba[3];

    const double c0 = 1 - rgba[0], m0 = 1 - rgba[1], y0c = 1 - rgba[2];
    // For RGB 0.5, 0.25, 0.75 the inks start as C 0.5, M 0.75, Y 0.25. Black takes 0.25, and the
    // rest is rescaled by 0.75 to C 0.33, M 0.67, Y 0. For pure black nothing is left to divide
    // by, so the three colours are set to 0.
    const double k = std::min({c0, m0, y0c});
    const double rest = 1 - k;
    const double cyan = rest > 1e-6 ? (c0 - k) / rest : 0;
    const double magenta = rest > 1e-6 ? (m0 - k) / rest : 0;
    const double yellow = rest > 1e-6 ? (y0c - k) / rest : 0;

    PutDot(block[static_cast<int>(PrnBlock::Yellow)], x, DitherDot(yellow, x, row));
    PutDot(block[static_cast<int>(PrnBlock::Magenta)], x, DitherDot(magenta, x, row));
    PutDot(block[static_cast<int>(PrnBlock::Cyan)], x, DitherDot(cyan, x, row));
    PutDot(block[static_cast<int>(PrnBlock::Black)], x, DitherDot(k, x, row));
    // White and varnish skip the dither: they are full drops wherever the picture counts as
    // opaque, even where the colour itself is white and gets no ink.
    PutDot(block[static_cast<int>(PrnBlock::White)], x, 3);
    PutDot(block[static_cast<int>(PrnBlock::Varnish)], x, 3);
  }
}

// Only a reference to the image is kept, so the image must outlive the rasterizer.
PrnRasterizer::PrnRasterizer(const RgbaImage& image, const MakePrnOptions& options)
    : image_(image), grid_(image.Width, image.Height, options) {}

void PrnRasterizer::RasterRow(uint32_t row, uint8_t* out) const {
  const PrnGrid::SourceRows rows = grid_.RowsOf(row);
  grid_.RenderRow(row, image_.At(0, rows.Upper), image_.At(0, rows.Lower), out);
}

std::optional<std::string> MakePrnFile(const RgbaImage& image, const MakePrnOptions& options,
                                       const std::filesystem::path& out, FileWriting writing,
                                       const std::atomic<bool>* stop) {
  // A picture or option the grid refuses is reported by Open, before any file is created.
  PrnLineWriter writer({image.Width, image.Height, LineFormat::Rgba8}, options);
  if (auto error = writer.Open(out, writing)) return error;
  const size_t lineBytes = size_t{image.Width} * 4;
  for (uint32_t y = 0; y < image.Height; ++y) {
    // Relaxed order is enough because no other data depends on the flag. With InPlace writing,
    // Abandon closes the file but leaves the rows already written.
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      writer.Abandon();
      return "stopped before " + out.string() + " was complete";
    }
    if (auto error = writer.WriteLine({image.At(0, y), lineBytes})) return error;
  }
  return writer.Finish();
}

std::optional<std::string> MakePrnFromPng(const std::filesystem::path& png,
                                          const std::filesystem::path& out,
                                          const MakePrnOptions& options, FileWriting writing,
                                          const std::atomic<bool>* stop) {
  RgbaImage image;
  // A picture that cannot be read returns here, before `out` is touched.
  if (auto error = ReadPngImage(png, image)) return error;
  return MakePrnFile(image, options, out, writing, stop);
}

}  // namespace halvex
