// SPDX-License-Identifier: Apache-2.0
#pragma once
// Print files for the job tests: 8-pass files with random dots in chosen row ranges.

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

#include "tests/support/prn_writer.h"

namespace halvex::test {

struct JobFileSpec {
  uint8_t ImageMode = 1;
  uint8_t PrintDirection = 0;
  uint32_t RowBytes = 360;  // 1,440 dots, 50.8 mm: just above the narrowest paper
  uint32_t RowCount = 0;
  // Rows [first, last) that carry ink; every other row is blank. Empty: all rows carry ink.
  std::vector<std::pair<uint32_t, uint32_t>> InkRows{};
  uint32_t Seed = 1;
  uint32_t YResolution = 1440;
};

// Every plane of every inked row gets random 2-bit dots (about three in four non-zero).
PrnWriter MakeJobFile(const JobFileSpec& layout);

// Dot `x` of `row` in SourcePlanes plane `plane` of the file.
uint8_t SourceDot(PrnWriter& file, int plane, uint32_t row, uint32_t x);

}  // namespace halvex::test
