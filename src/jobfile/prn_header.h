// SPDX-License-Identifier: Apache-2.0
#pragma once
// The 120-byte header at the start of every .prn file. Seven fields are interpreted; every other
// byte is read and ignored. The fields are taken byte by byte from little-endian positions, never
// by laying a struct over the bytes, so the layout does not depend on the compiler or the host.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace halvex {

inline constexpr size_t kPrnHeaderBytes = 120;

// Byte offsets of the interpreted fields.
inline constexpr size_t kRowCountOffset = 20;
inline constexpr size_t kBitsPerPixelOffset = 24;
inline constexpr size_t kXResolutionOffset = 32;
inline constexpr size_t kYResolutionOffset = 36;
inline constexpr size_t kRowBytesOffset = 48;
inline constexpr size_t kPrintDirectionOffset = 52;
inline constexpr size_t kImageModeOffset = 60;

struct PrnHeader {
  uint32_t RowCount = 0;
  uint8_t BitsPerPixel = 0;
  uint32_t XResolution = 0;
  uint32_t YResolution = 0;
  uint32_t RowBytes = 0;
  uint8_t PrintDirection = 0;
  uint8_t ImageMode = 0;

  bool operator==(const PrnHeader&) const = default;
};

PrnHeader ParsePrnHeader(std::span<const uint8_t, kPrnHeaderBytes> bytes);

// Writes the seven fields into `bytes` and leaves every other byte as it is (the test files and
// the sample maker choose what the uninterpreted bytes hold).
void EncodePrnHeader(const PrnHeader& header, std::span<uint8_t, kPrnHeaderBytes> bytes);

}  // namespace halvex
