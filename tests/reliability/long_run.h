// SPDX-License-Identifier: Apache-2.0
#pragma once
// The long run: a print file of thousands of bands, and a fault script that puts a fault every
// few bands, cycling through every kind that lets the job go on (all but abort).

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/virtual_printer.h"

namespace halvex::test {

inline constexpr uint32_t kLongRunBands = 2000;
// 50 mm, the narrowest accepted width, and a single-layer mode (59 file rows per band).
inline constexpr uint32_t kLongRunRowBytes = 355;
inline constexpr uint32_t kLongRunFeedRows = 59;
inline constexpr uint32_t kLongRunFaultEvery = 3;

// Writes an accepted 8-pass file of `bands` main bands, each with a little ink, as a sparse
// file: the rows are mostly zero, so 250 MB of raster take a few MB of disk.
void WriteLongRunFile(const std::filesystem::path& path, uint32_t bands);

// The fault script for the faulted run, placed by the log of the fault-free run of the same file.
std::string LongRunFaults(const std::vector<TransferRecord>& cleanLog, uint32_t bands);

}  // namespace halvex::test
