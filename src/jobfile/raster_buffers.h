// SPDX-License-Identifier: Apache-2.0
#pragma once
// The fixed raster buffers of the pipeline, allocated once as zeroed pages when the system is
// built and never during a job. Shapes (all row-major in the index order given):
//   SourcePlanes   6 planes x 2,880 rows x 7,200 bytes
//   BandPlanes     8 channels x 90 rows x 7,200 bytes
//   NozzlePlanes   8 channels x 45 nozzle-byte rows x 57,600 columns
//   TransferBuffer 115,200 columns x 360 bytes
//   JobMaskTable, BandMaskTable  200 rows x 50 bytes
//   MaskRowWork    50 x u32,  MaskPositions 200 x i32
// Dots are 2 bits, four to a byte, the first dot in the most significant bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "jobfile/job_plan.h"

namespace halvex {

inline constexpr size_t kSourcePlaneCount = 6;
inline constexpr size_t kSourceRows = 2880;
inline constexpr size_t kRowBytesMax = 7200;
inline constexpr size_t kSourcePlaneSize = kSourceRows * kRowBytesMax;

inline constexpr size_t kChannelCount = 8;
inline constexpr size_t kBandRowsMax = 90;
inline constexpr size_t kBandPlaneSize = kBandRowsMax * kRowBytesMax;

inline constexpr size_t kNozzleBytes = 45;
inline constexpr size_t kNozzleColumnsMax = 57600;
inline constexpr size_t kNozzlePlaneSize = kNozzleBytes * kNozzleColumnsMax;
// Band rows 0 to 89 reach nozzle bytes 22 to 44 only (row r goes to byte 44 - r / 4); the bytes
// below stay zero unless someone writes them through the buffer's pointers.
inline constexpr size_t kFirstPackedNozzleByte = 22;

inline constexpr size_t kColumnBytes = 360;
inline constexpr size_t kTransferColumnsMax = 115200;
inline constexpr size_t kTransferBufferSize = kTransferColumnsMax * kColumnBytes;

inline constexpr size_t kMaskTableRows = 200;
inline constexpr size_t kMaskRowBytes = 50;
inline constexpr size_t kMaskTableSize = kMaskTableRows * kMaskRowBytes;

class RasterBuffers {
 public:
  // Reads RowBytes and TransferColumns of the job's plan for the two clears.
  explicit RasterBuffers(const JobPlan& job);
  RasterBuffers(const RasterBuffers&) = delete;
  RasterBuffers& operator=(const RasterBuffers&) = delete;

  uint8_t* SourcePlanes() { return source_.get(); }
  // Handing out the whole band planes, or a band row, for writing counts that row as written
  // until the next ClearBandAndSourcePlanes (see BandRowIsZero).
  uint8_t* BandPlanes() {
    bandRowWritten_.fill(1);
    return band_.get();
  }
  // Handing out the whole nozzle planes, or a row below kFirstPackedNozzleByte, for writing
  // makes the next ClearNozzlePlanes zero those low rows again (see ClearNozzlePlanes). The
  // const forms are for reading and change nothing.
  uint8_t* NozzlePlanes() {
    lowNozzleRowsZeroColumns_ = 0;
    return nozzle_.get();
  }
  const uint8_t* NozzlePlanes() const { return nozzle_.get(); }
  uint8_t* TransferBuffer() { return transfer_.get(); }
  uint8_t* JobMaskTable() { return jobMask_.get(); }
  uint8_t* BandMaskTable() { return bandMask_.get(); }
  uint32_t* MaskRowWork() { return maskRowWork_.get(); }
  int32_t* MaskPositions() { return maskPositions_.get(); }
  const uint8_t* TransferBuffer() const { return transfer_.get(); }

  uint8_t* SourceRow(size_t plane, size_t row) {
    return source_.get() + plane * kSourcePlaneSize + row * kRowBytesMax;
  }
  uint8_t* BandRow(size_t channel, size_t row) {
    bandRowWritten_[channel * kBandRowsMax + row] = 1;
    return band_.get() + channel * kBandPlaneSize + row * kRowBytesMax;
  }
  const uint8_t* BandRow(size_t channel, size_t row) const {
    return band_.get() + channel * kBandPlaneSize + row * kRowBytesMax;
  }
  // True when bytes 0 to bytes - 1 of the row are known to be zero: no writable pointer to it
  // was handed out since the last clear that reached that far. Every image mode leaves whole
  // channels, or the rows of one layer, blank for the whole job; masking and packing skip such
  // rows without reading them.
  // A pointer taken before a clear is not for writing after it.
  bool BandRowIsZero(size_t channel, size_t row, size_t bytes) const {
    return bandRowWritten_[channel * kBandRowsMax + row] == 0 && bytes <= bandZeroBytes_;
  }
  // A row pointer is for its own row: writing past it into the next one is not tracked.
  uint8_t* NozzleRow(size_t channel, size_t nozzleByte) {
    if (nozzleByte < kFirstPackedNozzleByte) lowNozzleRowsZeroColumns_ = 0;
    return NozzleRowData(channel, nozzleByte);
  }
  const uint8_t* NozzleRow(size_t channel, size_t nozzleByte) const {
    return nozzle_.get() + channel * kNozzlePlaneSize + nozzleByte * kNozzleColumnsMax;
  }
  uint8_t* TransferColumn(size_t column) { return transfer_.get() + column * kColumnBytes; }

  // Zeroes bytes 0 to RowBytes - 1 of every BandPlanes row, then of every SourcePlanes row.
  void ClearBandAndSourcePlanes();
  // Zeroes columns 0 to TransferColumns - 1 of every nozzle-byte row of every channel. Rows
  // below kFirstPackedNozzleByte are written only where they may hold something: packing never
  // reaches them, so between the bands of a job they stay zero and clearing them again would
  // only double the bytes this clear writes, once per band.
  void ClearNozzlePlanes();

 private:
  uint8_t* NozzleRowData(size_t channel, size_t nozzleByte) {
    return nozzle_.get() + channel * kNozzlePlaneSize + nozzleByte * kNozzleColumnsMax;
  }

  struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
  };
  // Zeroed memory that starts on a cache line, so that the nozzle rows (57,600 bytes, a whole
  // number of lines) and the tiles of transfer columns can be loaded and stored by whole lines.
  template <typename T>
  class Buffer {
   public:
    explicit Buffer(size_t count);
    T* get() const { return data_; }

   private:
    std::unique_ptr<void, FreeDeleter> raw_;
    T* data_;
  };

  const JobPlan& job_;
  Buffer<uint8_t> source_;
  Buffer<uint8_t> band_;
  Buffer<uint8_t> nozzle_;
  Buffer<uint8_t> transfer_;
  Buffer<uint8_t> jobMask_;
  Buffer<uint8_t> bandMask_;
  Buffer<uint32_t> maskRowWork_;
  Buffer<int32_t> maskPositions_;
  // Columns 0 to this - 1 of nozzle bytes 0 to kFirstPackedNozzleByte - 1 are known to be zero
  // in every channel: all of them at start (zeroed pages), none once a caller took a pointer
  // that can write them, and up to the widest clear since then.
  size_t lowNozzleRowsZeroColumns_ = kNozzleColumnsMax;
  // Rows not marked here hold zeros in bytes 0 to bandZeroBytes_ - 1 (all of them at start).
  std::array<uint8_t, kChannelCount * kBandRowsMax> bandRowWritten_{};
  size_t bandZeroBytes_ = kRowBytesMax;
};

}  // namespace halvex
