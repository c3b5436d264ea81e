#include "tests/jobs/job_files.h"

#include <random>

namespace halvex::test {

PrnWriter MakeJobFile(const JobFileSpec& spec) {
  PrnHeader header = EightPassHeader(spec.RowBytes, spec.RowCount);
  header.ImageMode = spec.ImageMode;
  header.PrintDirection = spec.PrintDirection;
  header.YResolution = spec.YResolution;
  PrnWriter file(header);
  std::mt19937 random(spec.Seed);
  std::vector<std::pair<uint32_t, uint32_t>> ink = spec.InkRows;
  if (ink.empty()) ink.push_back({0, spec.RowCount});
  for (auto [first, last] : ink) {
    for (uint32_t row = first; row < last && row < spec.RowCount; ++row) {
      for (int plane = 0; plane < 6; ++plane) {
        for (uint32_t b = 0; b < spec.RowBytes; ++b) {
          file.PlaneByte(row, plane, b) = static_cast<uint8_t>(random());
        }
      }
    }
  }
  return file;
}

uint8_t SourceDot(PrnWriter& file, int plane, uint32_t row, uint32_t x) {
  return (file.PlaneByte(row, plane, x / 4) >> (6 - 2 * (x % 4))) & 3;
}

}  // namespace halvex::test
