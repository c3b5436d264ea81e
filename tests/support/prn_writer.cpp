// SPDX-License-Identifier: Apache-2.0
#include "tests/support/prn_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace halvex::test {

// Builds print files in memory and writes them out in one go. The header is kept as a struct and
// encoded only in Bytes(), while the raster is a flat array that PlaneByte() addresses;
// FillPlaneRow() and SetDot() both go through it and so share its range check. The header's row
// count and the raster's real row count are separate values, and nothing makes them agree.
PrnHeader EightPassHeader(uint32_t rowBytes, uint32_t rowCount) {
  PrnHeader h;
  h.RowCount = rowCount;
  h.BitsPerPixel = 2;
  h.XResolution = 720;
  h.YResolution = 1440;
  h.RowBytes = rowBytes;
  h.PrintDirection = 0;
  h.ImageMode = 1;
  return h;
}

PrnWriter::PrnWriter(const PrnHeader& header) : PrnWriter(header, header.RowCount) {}

PrnWriter::PrnWriter(const PrnHeader& header, uint32_t rowsInFile) : header_(header) {
  SetRowsInFile(rowsInFile);
}

PrnWriter& PrnWriter::SetRowsInFile(uint32_t rows) {
  rows_ = rows;
  // Rows already painted are kept when the raster grows. The cast makes the product size_t, so
  // that large files do not wrap at 32 bits. The resize can move the data, so references from
  // PlaneByte must not be kept across it.
  raster_.resize(static_cast<size_t>(rows) * 6 * header_.RowBytes, 0);
  return *this;
}

PrnWriter& PrnWriter::FillUninterpretedHeaderBytes(uint8_t value) {
  headerBytes_.fill(value);
  return *this;
}

uint8_t& PrnWriter::PlaneByte(uint32_t row, int plane, uint32_t byte) {
  if (row >= rows_ || plane < 0 || plane > 5 || byte >= header_.RowBytes)
    throw std::out_of_range("PrnWriter: no such byte in the raster");
  // Blocks are stored from plane 5 down to plane 0. With 400-byte rows, row 3, plane 0, byte 7 is
  // at (3 * 6 + 5) * 400 + 7 = 9207.
  const size_t block = static_cast<size_t>(5 - plane);
  return raster_[(static_cast<size_t>(row) * 6 + block) * header_.RowBytes + byte];
}

void PrnWriter::FillPlaneRow(uint32_t row, int plane, uint8_t value) {
  for (uint32_t b = 0; b < header_.RowBytes; ++b) PlaneByte(row, plane, b) = value;
}

void PrnWriter::SetDot(uint32_t row, int plane, uint32_t x, uint8_t value) {
  uint8_t& byte = PlaneByte(row, plane, x / 4);
  // Dot 5 is in byte 1 with shift 4, so it occupies bits 5 and 4; the other three dots of the byte
  // are kept.
  const int shift = 6 - 2 * static_cast<int>(x % 4);
  byte = static_cast<uint8_t>((byte & ~(3 << shift)) | ((value & 3) << shift));
}

std::vector<uint8_t> PrnWriter::Bytes() const {
  std::array<uint8_t, kPrnHeaderBytes> head = headerBytes_;
  // Encoded over a copy of the filler bytes, so the real fields win over the fill value.
  EncodePrnHeader(header_, head);
  std::vector<uint8_t> bytes(kPrnHeaderBytes + raster_.size());
  std::copy(head.begin(), head.end(), bytes.begin());
  std::copy(raster_.begin(), raster_.end(), bytes.begin() + kPrnHeaderBytes);
  return bytes;
}

void PrnWriter::WriteTo(const std::filesystem::path& path) const {
  WriteBytes(path, Bytes());
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one check covers both opening
  // and writing.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace halvex::test
