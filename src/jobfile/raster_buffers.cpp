// SPDX-License-Identifier: Apache-2.0
#include "jobfile/raster_buffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace halvex {

namespace {

constexpr size_t kLineBytes = 64;

}  // namespace

// calloc hands out zeroed pages that the kernel maps lazily, so the 183 MiB cost nothing until
// a job touches them, and nothing is ever allocated again. One line more leaves room to start
// on a line.
template <typename T>
RasterBuffers::Buffer<T>::Buffer(size_t count)
    : raw_(std::calloc(count * sizeof(T) + kLineBytes, 1)) {
  if (raw_ == nullptr) throw std::bad_alloc();
  const auto address = reinterpret_cast<uintptr_t>(raw_.get());
  data_ = reinterpret_cast<T*>((address + kLineBytes - 1) / kLineBytes * kLineBytes);
}

RasterBuffers::RasterBuffers(const JobPlan& job)
    : job_(job),
      source_(kSourcePlaneCount * kSourcePlaneSize),
      band_(kChannelCount * kBandPlaneSize),
      nozzle_(kChannelCount * kNozzlePlaneSize),
      transfer_(kTransferBufferSize),
      jobMask_(kMaskTableSize),
      bandMask_(kMaskTableSize),
      maskRowWork_(kMaskRowBytes),
      maskPositions_(kMaskTableRows) {}

void RasterBuffers::ClearBandAndSourcePlanes() {
  // The file checks keep RowBytes far below a row; the bound keeps a bad caller inside it.
  const size_t n = std::min<size_t>(job_.RowBytes, kRowBytesMax);
  if (n == 0) return;
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t r = 0; r < kBandRowsMax; ++r)
      std::memset(band_.get() + k * kBandPlaneSize + r * kRowBytesMax, 0, n);
  // Rows written since the last clear are zero only as far as this one reached.
  const bool anyWritten =
      std::any_of(bandRowWritten_.begin(), bandRowWritten_.end(), [](uint8_t w) { return w; });
  bandZeroBytes_ = anyWritten ? n : std::max(bandZeroBytes_, n);
  bandRowWritten_.fill(0);
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t r = 0; r < kSourceRows; ++r) std::memset(SourceRow(p, r), 0, n);
}

void RasterBuffers::ClearNozzlePlanes() {
  const size_t n = std::min<size_t>(job_.TransferColumns, kNozzleColumnsMax);
  if (n == 0) return;
  const size_t lowFrom = std::min(lowNozzleRowsZeroColumns_, n);
  for (size_t k = 0; k < kChannelCount; ++k) {
    if (lowFrom < n)
      for (size_t g = 0; g < kFirstPackedNozzleByte; ++g)
        std::memset(NozzleRowData(k, g) + lowFrom, 0, n - lowFrom);
    for (size_t g = kFirstPackedNozzleByte; g < kNozzleBytes; ++g)
      std::memset(NozzleRowData(k, g), 0, n);
  }
  lowNozzleRowsZeroColumns_ = std::max(lowNozzleRowsZeroColumns_, n);
}

}  // namespace halvex
