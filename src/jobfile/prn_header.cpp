// SPDX-License-Identifier: Apache-2.0
#include "jobfile/prn_header.h"

namespace halvex {

namespace {

// Each byte is widened to uint32_t before its shift, since a plain uint8_t promotes to signed int
// and a top byte of 0x80 or more would reach the sign bit. Bytes A0 05 00 00 give 160 + 5 * 256 =
// 1440. The offset must be at most 116.
uint32_t LoadU32(std::span<const uint8_t, kPrnHeaderBytes> bytes, size_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The cast keeps the low eight bits of each shift, so 1440 is stored as A0 05 00 00, which LoadU32
// reads back.
void StoreU32(std::span<uint8_t, kPrnHeaderBytes> bytes, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// Takes any byte values without judging them; CheckJobLimits does that later, on the job record.
PrnHeader ParsePrnHeader(std::span<const uint8_t, kPrnHeaderBytes> bytes) {
  PrnHeader h;
  h.RowCount = LoadU32(bytes, kRowCountOffset);
  h.BitsPerPixel = bytes[kBitsPerPixelOffset];
  h.XResolution = LoadU32(bytes, kXResolutionOffset);
  h.YResolution = LoadU32(bytes, kYResolutionOffset);
  h.RowBytes = LoadU32(bytes, kRowBytesOffset);
  h.PrintDirection = bytes[kPrintDirectionOffset];
  h.ImageMode = bytes[kImageModeOffset];
  return h;
}

// Uses the same offsets and widths as ParsePrnHeader, so parsing the result gives an equal header;
// change both together.
void EncodePrnHeader(const PrnHeader& header, std::span<uint8_t, kPrnHeaderBytes> bytes) {
  StoreU32(bytes, kRowCountOffset, header.RowCount);
  bytes[kBitsPerPixelOffset] = header.BitsPerPixel;
  StoreU32(bytes, kXResolutionOffset, header.XResolution);
  StoreU32(bytes, kYResolutionOffset, header.YResolution);
  StoreU32(bytes, kRowBytesOffset, header.RowBytes);
  bytes[kPrintDirectionOffset] = header.PrintDirection;
  bytes[kImageModeOffset] = header.ImageMode;
}

}  // namespace halvex
