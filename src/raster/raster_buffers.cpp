#include "raster/raster_buffers.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace halvex {

namespace {

// calloc hands out zeroed pages that the kernel maps lazily, so the 183 MiB cost nothing until
// a job touches them, and nothing is ever allocated again.
template <typename T>
T* ZeroedArray(size_t count) {
  void* p = std::calloc(count, sizeof(T));
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<T*>(p);
}

}  // namespace

RasterBuffers::RasterBuffers(const PrintJob& job)
    : job_(job),
      source_(ZeroedArray<uint8_t>(kSourcePlaneCount * kSourcePlaneSize)),
      band_(ZeroedArray<uint8_t>(kChannelCount * kBandPlaneSize)),
      nozzle_(ZeroedArray<uint8_t>(kChannelCount * kNozzlePlaneSize)),
      transfer_(ZeroedArray<uint8_t>(kTransferBufferSize)),
      jobMask_(ZeroedArray<uint8_t>(kMaskTableSize)),
      bandMask_(ZeroedArray<uint8_t>(kMaskTableSize)),
      maskRowWork_(ZeroedArray<uint32_t>(kMaskRowBytes)),
      maskPositions_(ZeroedArray<int32_t>(kMaskTableRows)) {}

void RasterBuffers::ClearBandAndSourcePlanes() {
  // The file checks keep RowBytes far below a row; the bound keeps a bad caller inside it.
  const size_t n = std::min<size_t>(job_.RowBytes, kRowBytesMax);
  if (n == 0) return;
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t r = 0; r < kBandRowsMax; ++r) std::memset(BandRow(k, r), 0, n);
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t r = 0; r < kSourceRows; ++r) std::memset(SourceRow(p, r), 0, n);
}

void RasterBuffers::ClearNozzlePlanes() {
  const size_t n = std::min<size_t>(job_.TransferColumns, kNozzleColumnsMax);
  if (n == 0) return;
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g) std::memset(NozzleRow(k, g), 0, n);
}

}  // namespace halvex
