// SPDX-License-Identifier: Apache-2.0
#pragma once
// A small picture of a print file for the window: its six ink planes in ink colours on a dark
// ground (so white and varnish show), scaled down to fit a box. Built from the file's rows
// without a toolkit, so it can run on any thread and be measured by a benchmark: it reads a few
// rows per picture row (never the whole file), one row at a time, so memory is one row and the
// picture whatever the file's size, and time follows the picture's size, not the file's.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace halvex {

// 0xAARRGGBB per pixel, rows top to bottom (the first file row at the top).
struct FilePicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// The ground behind the inks: dark, so white and varnish show, yet lighter than black ink.
inline constexpr uint32_t kPictureGround = 0xFF464A52;

// How many rows of the file each picture row looks at, spread evenly over the rows it stands for.
inline constexpr uint32_t kPictureRowSamples = 4;

// The picture of the file at `path`, at most `maxWidth` x `maxHeight` pixels with the print's
// proportions (a dot is 1/720 inch across and a row 1/1440 inch down). Nothing when the file
// cannot be read, its header gives no rows or no row bytes, or `cancel` becomes true meanwhile.
// Rows the file does not hold are left as ground.
std::optional<FilePicture> BuildFilePicture(const std::filesystem::path& path, int maxWidth,
                                            int maxHeight,
                                            const std::atomic<bool>* cancel = nullptr);

}  // namespace halvex
