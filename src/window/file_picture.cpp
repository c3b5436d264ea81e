// SPDX-License-Identifier: Apache-2.0
#include "window/file_picture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "jobfile/job_file.h"
#include "jobfile/prn_header.h"

namespace halvex {

namespace {

// The row's six blocks in file order.
enum Block { kYellow, kMagenta, kCyan, kBlack, kWhite, kVarnish, kBlocks };

struct Rgb {
  float R, G, B;
};

// Ink colours, drawn in this order: white and varnish first (they lie under the colours), then
// yellow, magenta, cyan, black.
constexpr std::array<int, kBlocks> kDrawOrder = {kWhite,   kVarnish, kYellow,
                                                 kMagenta, kCyan,    kBlack};
constexpr std::array<Rgb, kBlocks> kInk = {{
    {255, 222, 0},    // yellow
    {236, 0, 140},    // magenta
    {0, 174, 239},    // cyan
    {10, 10, 10},     // black
    {250, 250, 250},  // white
    {150, 190, 235},  // varnish: a clear coat, shown as a pale blue gloss
}};
// Varnish is clear: it tints what lies under it rather than covering it.
constexpr float kVarnishStrength = 0.55f;

// The sum of the four 2-bit dot values of each byte (0 to 12).
constexpr std::array<uint8_t, 256> MakeDotSums() {
  std::array<uint8_t, 256> sums{};
  for (int b = 0; b < 256; ++b)
    sums[b] = static_cast<uint8_t>((b & 3) + ((b >> 2) & 3) + ((b >> 4) & 3) + ((b >> 6) & 3));
  return sums;
}
constexpr std::array<uint8_t, 256> kDotSums = MakeDotSums();

uint32_t Pack(const Rgb& c) {
  auto channel = [](float v) {
    return static_cast<uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return 0xFF000000u | channel(c.R) << 16 | channel(c.G) << 8 | channel(c.B);
}

}  // namespace

std::optional<FilePicture> BuildFilePicture(const std::filesystem::path& path, int maxWidth,
                                            int maxHeight, const std::atomic<bool>* cancel) {
  if (maxWidth <= 0 || maxHeight <= 0) return std::nullopt;
  JobFile file;
  if (!file.Open(path)) return std::nullopt;
  std::array<uint8_t, kPrnHeaderBytes> headerBytes{};
  if (file.Read(headerBytes.data(), headerBytes.size()) != headerBytes.size()) return std::nullopt;
  const PrnHeader header = ParsePrnHeader(headerBytes);
  if (header.RowCount == 0 || header.RowBytes == 0) return std::nullopt;
  const uint64_t fileSize = file.Size();
  const uint64_t rowStride = uint64_t{kBlocks} * header.RowBytes;
  const uint64_t rowsHeld =
      fileSize > kPrnHeaderBytes ? (fileSize - kPrnHeaderBytes) / rowStride : 0;

  // The print's shape in 1/1440 inch both ways: a byte is four dots of 1/720 inch.
  const double printWidth = 8.0 * header.RowBytes;
  const double printHeight = header.RowCount;
  const double scale = std::min(maxWidth / printWidth, maxHeight / printHeight);
  FilePicture picture;
  picture.Width = std::clamp(static_cast<int>(std::lround(printWidth * scale)), 1, maxWidth);
  picture.Height = std::clamp(static_cast<int>(std::lround(printHeight * scale)), 1, maxHeight);
  picture.Pixels.assign(size_t(picture.Width) * size_t(picture.Height), kPictureGround);

  // Which bytes of a block each picture column covers.
  std::vector<uint32_t> columnStart(size_t(picture.Width) + 1);
  for (int x = 0; x <= picture.Width; ++x)
    columnStart[size_t(x)] =
        static_cast<uint32_t>(uint64_t{header.RowBytes} * uint64_t(x) / uint64_t(picture.Width));

  std::vector<uint8_t> row(rowStride);
  // Dot sums per block and column, over the sampled rows of one picture row.
  std::vector<uint32_t> sums(size_t{kBlocks} * size_t(picture.Width));
  const Rgb ground{0x46, 0x4A, 0x52};
  for (int y = 0; y < picture.Height; ++y) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    const uint64_t first = uint64_t{header.RowCount} * uint64_t(y) / uint64_t(picture.Height);
    const uint64_t last =
        std::max(first + 1, uint64_t{header.RowCount} * uint64_t(y + 1) / uint64_t(picture.Height));
    const uint64_t span = last - first;
    const uint64_t samples = std::min<uint64_t>(kPictureRowSamples, span);
    std::fill(sums.begin(), sums.end(), 0);
    uint32_t rowsRead = 0;
    for (uint64_t s = 0; s < samples; ++s) {
      const uint64_t source = first + span * (2 * s + 1) / (2 * samples);
      if (source >= rowsHeld) break;
      if (!file.Seek(kPrnHeaderBytes + source * rowStride)) break;
      if (file.Read(row.data(), row.size()) != row.size()) break;
      ++rowsRead;
      for (int b = 0; b < kBlocks; ++b) {
        const uint8_t* block = row.data() + size_t(b) * header.RowBytes;
        uint32_t* out = sums.data() + size_t(b) * size_t(picture.Width);
        for (int x = 0; x < picture.Width; ++x) {
          uint32_t sum = 0;
          for (uint32_t i = columnStart[size_t(x)]; i < columnStart[size_t(x) + 1]; ++i)
            sum += kDotSums[block[i]];
          out[x] += sum;
        }
      }
    }
    if (rowsRead == 0) continue;
    for (int x = 0; x < picture.Width; ++x) {
      // A column narrower than a byte still stands for that byte.
      const uint32_t bytes =
          std::max<uint32_t>(1, columnStart[size_t(x) + 1] - columnStart[size_t(x)]);
      const float full = 12.0f * float(bytes) * float(rowsRead);
      Rgb colour = ground;
      for (int b : kDrawOrder) {
        float cover = float(sums[size_t(b) * size_t(picture.Width) + size_t(x)]) / full;
        if (cover <= 0) continue;
        // Coverage reads stronger than its share of dots, as ink spreads on the surface.
        cover = std::min(1.0f, std::sqrt(cover));
        if (b == kVarnish) cover *= kVarnishStrength;
        colour.R += (kInk[size_t(b)].R - colour.R) * cover;
        colour.G += (kInk[size_t(b)].G - colour.G) * cover;
        colour.B += (kInk[size_t(b)].B - colour.B) * cover;
      }
      picture.Pixels[size_t(y) * size_t(picture.Width) + size_t(x)] = Pack(colour);
    }
  }
  return picture;
}

}  // namespace halvex
