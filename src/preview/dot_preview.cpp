// SPDX-License-Identifier: Apache-2.0
#include "preview/dot_preview.h"

#include <algorithm>
#include <array>
#include <new>

#include "jobfile/raster_buffers.h"
#include "raster/head_layout.h"

namespace halvex {

namespace {

// Packing puts band row r in nozzle byte 44 - r / 4 at bit pair r mod 4 (from the top); a band
// has at most 90 rows, so nozzle bytes below 22 and the low half of byte 22 carry nothing.
constexpr size_t kFirstUsedNozzleByte = 22;

// The values index the per-ink coverage arrays in Render, so kInkCount has to stay last to size
// them.
enum Ink { kBlack, kCyan, kMagenta, kYellow, kWhite, kVarnish, kInkCount };

// What channels 0 and 1 carry: varnish in the modes that print varnish, white in those that put
// white on all four low channels, nothing in the others.
int LowPairInkOf(const ImageModeLayout& mode) {
  switch (mode.LowPair) {
    case LowPairInk::Varnish:
      return kVarnish;
    case LowPairInk::White:
      return kWhite;
    case LowPairInk::None:
      break;
  }
  // No Ink value is negative, so Render tests for >= 0 before it adds channels 0 and 1.
  return -1;
}

}  // namespace

// Each product starts from a 64-bit operand so that large files do not wrap. An odd last row still
// costs a full picture row: 5 rows by 10 columns make 3 * 10 * 4 = 120 picture bytes.
uint64_t PreviewMemoryBytes(const PrintPlan& plan) {
  const uint64_t columns = plan.Job.PixelColumns;
  const uint64_t dots = uint64_t{plan.Job.RowCount} * columns * kChannelCount;
  const uint64_t pixels = (uint64_t{plan.Job.RowCount} + 1) / 2 * columns * 4;
  return dots + pixels;
}

std::optional<std::string> DotPreview::WritePng(const std::filesystem::path& path,
                                                FileWriting writing) const {
  try {
    return WritePngImage(path, Render(), writing);
  } catch (const std::bad_alloc&) {
    return "cannot write " + path.string() + ": not enough memory for the picture";
  }
}

// laid_ is sized from plan_, not from the moved-from parameter; this relies on plan_ being
// declared before laid_ in the class.
DotPreview::DotPreview(PrintPlan plan)
    : plan_(std::move(plan)),
      laid_(kChannelCount,
            std::vector<uint8_t>(size_t{plan_.Job.RowCount} * plan_.Job.PixelColumns, uint8_t{0})) {
}

void DotPreview::AddPrintedPass(std::span<const uint8_t> columns, uint8_t passOpcode) {
  ColumnOrder order;
  if (passOpcode == 0x38 || passOpcode == 0x02) {
    order = ColumnOrder::Ascending;
  } else if (passOpcode == 0x03) {
    order = ColumnOrder::Mirrored;
  } else {
    // Returns before passIndex_ advances, so an unknown opcode does not use up a hand-over of the
    // plan.
    ++stats_.PassesUnplaced;
    return;
  }
  // With 2 hand-overs per band, passes 0 and 1 go to band 0 and passes 2 and 3 to band 1. The
  // lower bound of 1 keeps a zero count from dividing by zero.
  const uint64_t bandIndex = passIndex_++ / std::max<uint32_t>(plan_.Job.Mode.HandOversPerBand, 1);
  if (bandIndex >= plan_.Bands.size()) {
    ++stats_.PassesUnplaced;
    return;
  }
  ++stats_.PassesPlaced;
  const int64_t origin = plan_.Bands[bandIndex].OriginRow;
  const size_t columnCount = columns.size() / kColumnBytes;
  const int64_t pixelColumns = plan_.Job.PixelColumns;

  for (size_t n = 0; n < columnCount; ++n) {
    const uint8_t* column = columns.data() + n * kColumnBytes;
    for (size_t k = 0; k < kChannelCount; ++k) {
      const uint8_t* block = column + k * kNozzleBytes;
      // The image column this transfer column holds for channel k; the mirrored pass places
      // PixelColumns - 1 columns, so its image column PixelColumns - 1 never appears.
      const int64_t shifted = static_cast<int64_t>(n) - ChannelColumnOffset(order, k);
      // With 100 pixel columns, a mirrored shift of 1 gives x = 98 and a shift of 99 gives x = 0;
      // a shift of 0 gives 99, which the check below rejects.
      const int64_t x = order == ColumnOrder::Ascending ? shifted : pixelColumns - 1 - shifted;
      const bool columnOnFile = order == ColumnOrder::Ascending
                                    ? (x >= 0 && x < pixelColumns)
                                    : (shifted >= 0 && x >= 0 && x < pixelColumns - 1);
      for (size_t g = 0; g < kNozzleBytes; ++g) {
        const uint8_t byte = block[g];
        if (byte == 0) continue;
        for (int d = 0; d < 4; ++d) {
          // The top bit pair is d = 0: byte 0x1B yields drop sizes 0, 1, 2, 3.
          const auto dot = static_cast<uint8_t>((byte >> (6 - 2 * d)) & 3);
          if (dot == 0) continue;
          ++stats_.DotsLaid;
          // Inverts the packing: nozzle byte 43 with d = 2 is band row 4 * 1 + 2 = 6. At origin 10
          // with 4 passes, that lands on file row 10 + 6 * 4 = 34.
          const int64_t bandRow = 4 * (int64_t{kNozzleBytes} - 1 - int64_t(g)) + d;
          const int64_t row = origin + bandRow * plan_.Job.PassCount;
          // Has to come before the unsigned casts and Index below, since row and x may be negative
          // or past the end here. Stray dots stay counted in DotsLaid too.
          if (g < kFirstUsedNozzleByte || bandRow >= int64_t{kBandRowsMax} || !columnOnFile ||
              row < 0 || row >= int64_t{plan_.Job.RowCount}) {
            ++stats_.StrayDots;
            continue;
          }
          uint8_t& cell = laid_[k][Index(static_cast<uint32_t>(row), static_cast<uint32_t>(x))];
          const uint8_t before = cell & 3;
          if (before != 0 && before != dot) ++stats_.ConflictingDots;
          // The cap keeps the count within six bits. Size 2 on an empty cell stores 1 << 2 | 2 =
          // 6; size 3 on top then counts as a conflict and stores 2 << 2 | 3 = 11.
          const uint8_t hits = std::min<uint8_t>((cell >> 2) + 1, 63);
          cell = static_cast<uint8_t>(hits << 2 | dot);
        }
      }
    }
  }
}

RgbaImage DotPreview::Render() const {
  const uint32_t width = std::max<uint32_t>(plan_.Job.PixelColumns, 1);
  const uint32_t height = std::max<uint32_t>((plan_.Job.RowCount + 1) / 2, 1);
  RgbaImage image(width, height);
  const int lowInk = LowPairInkOf(plan_.Job.Mode);
  const std::array<double, 3> ground = plan_.Job.Mode.PrintsWhite
                                           ? std::array<double, 3>{58, 62, 70}
                                           : std::array<double, 3>{255, 255, 255};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      std::array<double, kInkCount> ink{};
      // The inner min stops the unsigned subtraction from wrapping. With 5 rows, picture row 2
      // gets 5 - 4 = 1 file row; with none, it gets 0.
      const uint32_t rows =
          std::min<uint32_t>(2, plan_.Job.RowCount - std::min(plan_.Job.RowCount, 2 * y));
      for (uint32_t r = 0; r < rows && x < plan_.Job.PixelColumns; ++r) {
        const uint32_t row = 2 * y + r;
        std::array<double, kInkCount> here{};
        // Takes the larger drop, not the sum, so two channels of the same ink never exceed full
        // coverage of 1.
        auto add = [&](int which, size_t channel) {
          here[which] = std::max(here[which], Dot(channel, row, x) / 3.0);
        };
        add(kBlack, 4);
        add(kCyan, 5);
        add(kMagenta, 6);
        add(kYellow, 7);
        add(kWhite, 2);
        add(kWhite, 3);
        if (lowInk >= 0) {
          add(lowInk, 0);
          add(lowInk, 1);
        }
        // Each file row weighs half, so an unpaired last row reaches at most half coverage.
        for (int i = 0; i < kInkCount; ++i) ink[i] += here[i] / 2;
      }
      std::array<double, 3> rgb = ground;
      // White goes first because it replaces the ground that the colours then darken; varnish is
      // blended over the result.
      for (int c = 0; c < 3; ++c) rgb[c] += (245 - rgb[c]) * ink[kWhite];
      const double keep = 1 - 0.9 * ink[kBlack];
      // Each colour ink dims the channel it absorbs, and black dims all three. Full cyan and black
      // on 255 leave red at 255 * 0.1 * 0.1 = 2.55, stored as 2.
      rgb[0] *= (1 - 0.9 * ink[kCyan]) * keep;
      rgb[1] *= (1 - 0.9 * ink[kMagenta]) * keep;
      rgb[2] *= (1 - 0.9 * ink[kYellow]) * keep;
      const std::array<double, 3> gloss{255, 200, 40};
      for (int c = 0; c < 3; ++c) rgb[c] += (gloss[c] - rgb[c]) * 0.5 * ink[kVarnish];
      uint8_t* px = image.At(x, y);
      for (int c = 0; c < 3; ++c) px[c] = static_cast<uint8_t>(std::clamp(rgb[c], 0.0, 255.0));
      px[3] = 255;
    }
  }
  return image;
}

}  // namespace halvex
