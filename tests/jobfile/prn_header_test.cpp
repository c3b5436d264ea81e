// SPDX-License-Identifier: Apache-2.0
#include "jobfile/prn_header.h"

#include <gtest/gtest.h>

#include <array>

namespace halvex {
namespace {

using HeaderBytes = std::array<uint8_t, kPrnHeaderBytes>;

TEST(PrnHeaderTest, ReadsEachFieldLittleEndianAtItsOffset) {
  HeaderBytes bytes;
  // Every uninterpreted byte is set, so a field read from the wrong place shows.
  bytes.fill(0xEE);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(20, 0x01020304);
  bytes[24] = 2;
  put32(32, 720);
  put32(36, 1440);
  put32(48, 0xA1B2C3D4);
  bytes[52] = 1;
  bytes[60] = 12;

  const PrnHeader h = ParsePrnHeader(bytes);
  EXPECT_EQ(h.RowCount, 0x01020304u);
  EXPECT_EQ(h.BitsPerPixel, 2);
  EXPECT_EQ(h.XResolution, 720u);
  EXPECT_EQ(h.YResolution, 1440u);
  EXPECT_EQ(h.RowBytes, 0xA1B2C3D4u);
  EXPECT_EQ(h.PrintDirection, 1);
  EXPECT_EQ(h.ImageMode, 12);
}

TEST(PrnHeaderTest, EncodeWritesOnlyTheSevenFieldsAndParsesBack) {
  const PrnHeader extremes{0xFFFFFFFF, 0xFF, 0, 0xFFFFFFFF, 0x80000001, 0xFF, 0};
  HeaderBytes bytes;
  bytes.fill(0x5A);
  EncodePrnHeader(extremes, bytes);
  EXPECT_EQ(ParsePrnHeader(bytes), extremes);

  int untouched = 0;
  for (size_t i = 0; i < bytes.size(); ++i) untouched += bytes[i] == 0x5A;
  // The fields take 4 x 4 + 3 = 19 bytes, none of which holds the filler value now; the other
  // 101 bytes keep it.
  EXPECT_EQ(untouched, 120 - 19);
}

}  // namespace
}  // namespace halvex
