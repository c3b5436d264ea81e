// SPDX-License-Identifier: Apache-2.0
#include "tests/jobs/job_files.h"

#include <random>

namespace halvex::test {

// Fills the inked rows of an in-memory print file with seeded random bytes, and reads single dots
// back for comparison. One generator is drawn in row, plane, byte order, so the same layout gives
// the same file.
PrnWriter MakeJobFile(const JobFileSpec& layout) {
  PrnHeader header = EightPassHeader(layout.RowBytes, layout.RowCount);
  header.ImageMode = layout.ImageMode;
  header.PrintDirection = layout.PrintDirection;
  header.YResolution = layout.YResolution;
  PrnWriter file(header);
  std::mt19937 random(layout.Seed);
  std::vector<std::pair<uint32_t, uint32_t>> ink = layout.InkRows;
  if (ink.empty()) ink.push_back({0, layout.RowCount});
  for (auto [first, last] : ink) {
    // A range reaching past RowCount is cut there, so no row outside the file is written.
    for (uint32_t row = first; row < last && row < layout.RowCount; ++row) {
      for (int plane = 0; plane < 6; ++plane) {
        for (uint32_t b = 0; b < layout.RowBytes; ++b) {
          file.PlaneByte(row, plane, b) = static_cast<uint8_t>(random());
        }
      }
    }
  }
  return file;
}

uint8_t SourceDot(PrnWriter& file, int plane, uint32_t row, uint32_t x) {
  // Four dots share a byte, the leftmost in the top bits: dot 5 is in byte 1, shifted right by 4.
  return (file.PlaneByte(row, plane, x / 4) >> (6 - 2 * (x % 4))) & 3;
}

}  // namespace halvex::test
