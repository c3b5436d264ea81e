// SPDX-License-Identifier: Apache-2.0
#pragma once
// An 8-bit RGBA picture in memory and its PNG file form, through libpng's simplified API (it
// converts every PNG colour type, bit depth and gamma to plain RGBA for us).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvex {

struct RgbaImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  // Width x Height pixels, row after row, four bytes (R, G, B, A) each.
  std::vector<uint8_t> Pixels;

  RgbaImage() = default;
  RgbaImage(uint32_t width, uint32_t height)
      : Width(width), Height(height), Pixels(size_t{width} * height * 4, 0) {}
  uint8_t* At(uint32_t x, uint32_t y) { return Pixels.data() + (size_t{y} * Width + x) * 4; }
  const uint8_t* At(uint32_t x, uint32_t y) const {
    return Pixels.data() + (size_t{y} * Width + x) * 4;
  }
};

// Pictures larger than this on either side are refused rather than decoded into gigabytes.
inline constexpr uint32_t kMaxImageSide = 30000;

// The picture's size from its header, without decoding it (what decoding it would cost).
std::optional<std::string> ReadPngSize(const std::filesystem::path& path, uint32_t& width,
                                       uint32_t& height);

// Reads any PNG as 8-bit RGBA, from a regular file only. On failure gives the reason, and
// `image` is left empty.
std::optional<std::string> ReadPngImage(const std::filesystem::path& path, RgbaImage& image);

// How a writer puts its file down.
enum class FileWriting : uint8_t {
  // Under the name + ".part" beside it, renamed over the name when complete: the file appears
  // whole or not at all.
  ThroughPart,
  // Straight into the name: a device or a pipe (which a rename would replace with a plain
  // file), or a temporary that the caller renames itself.
  InPlace,
};

// Writes `image` as an 8-bit RGBA PNG. A failed write gives the system's reason ("No space left
// on device"); through a part file, it leaves nothing behind.
std::optional<std::string> WritePngImage(const std::filesystem::path& path, const RgbaImage& image,
                                         FileWriting writing = FileWriting::ThroughPart);

}  // namespace halvex
