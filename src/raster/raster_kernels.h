// SPDX-License-Identifier: Apache-2.0
#pragma once
// The inner loops of packing, layout and masking, in a portable form and in SSE2 and AVX2 forms
// for x86-64. The pipeline picks the best form the processor runs when it is built; tests and
// benchmarks can pick any lower one to compare them. Every form gives the same bytes.

#include <cstddef>
#include <cstdint>

#include "jobfile/raster_buffers.h"

namespace halvex::kernels {

enum class KernelLevel : uint8_t { Portable = 0, Sse2 = 1, Avx2 = 2 };

// The fastest form this processor runs (checked at run time).
KernelLevel BestKernelLevel();
// `wanted`, or the best this processor runs if that is lower.
KernelLevel SupportedLevel(KernelLevel wanted);
const char* KernelLevelName(KernelLevel level);

// ORs four band rows into one nozzle-byte row: byte x of `nozzleRow` receives the dot of
// column x of rows[0] in bits 7-6, of rows[1] in bits 5-4, rows[2] in 3-2, rows[3] in 1-0.
// Columns 0 to columns - 1; the rows are read up to byte (columns + 3) / 4 - 1.
void PackRowGroup(KernelLevel level, const uint8_t* const rows[4], uint8_t* nozzleRow,
                  size_t columns);

// Masks band row bytes 0 to bytes - 1 with one 50-byte mask row repeated along it:
// row[j] &= mask[j % 50], or &= ~mask[j % 50] when `complement`.
void MaskRow(KernelLevel level, uint8_t* row, const uint8_t* mask, size_t bytes, bool complement);

// One channel of the head layout into a range of transfer columns that is already zero.
// Column n of [first, last) receives, in bytes 45 * channel + 21 to 45 * channel + 44, nozzle
// bytes 21 to 44 of source column `sourceStart + step * (n - first)`, where step is +1
// (ascending) or -1 (mirrored). The caller keeps every source column inside the plane. Nozzle
// bytes 0 to 20 are not read: no packed band reaches them (see kFirstDataNozzleByte), so in the
// cleared columns they are already what the planes hold.
struct ChannelPlacement {
  const uint8_t* nozzlePlane;  // the channel's 45 nozzle-byte rows, kNozzleColumnsMax apart
  uint8_t* transfer;           // column 0 of the transfer buffer
  size_t channel;
  size_t first;
  size_t last;
  size_t sourceStart;
  bool mirrored;
};
void PlaceChannel(KernelLevel level, const ChannelPlacement& placement);

// Nozzle bytes below this one are never reached by a packed band (90 of 180 positions), and
// only the nozzle clear writes them.
inline constexpr size_t kFirstDataNozzleByte = kFirstPackedNozzleByte;
// The layout copies from one byte lower, which gives its register transposes 24 rows (16 + 8).
inline constexpr size_t kFirstCopiedNozzleByte = 21;

}  // namespace halvex::kernels
