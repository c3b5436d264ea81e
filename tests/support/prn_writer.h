// SPDX-License-Identifier: Apache-2.0
#pragma once
// Writes .prn print files for tests, fuzz seeds and the sample: a 120-byte header followed by
// raster rows of six plane blocks. The raster is held in memory and may hold fewer or more rows
// than the header announces, to make truncated or padded files.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "jobfile/prn_header.h"

namespace halvex::test {

// An accepted 8-pass file: 720 x 1440 dpi, 2 bits per dot, unidirectional, KCMY.
PrnHeader EightPassHeader(uint32_t rowBytes, uint32_t rowCount);

class PrnWriter {
 public:
  // The raster holds header.RowCount blank rows.
  explicit PrnWriter(const PrnHeader& header);
  // The raster holds `rowsInFile` blank rows, whatever the header says.
  PrnWriter(const PrnHeader& header, uint32_t rowsInFile);

  // Sets how many rows the raster holds, whatever the header says (new rows are blank).
  PrnWriter& SetRowsInFile(uint32_t rows);
  // The bytes of the header that are not interpreted (all 0 unless set).
  PrnWriter& FillUninterpretedHeaderBytes(uint8_t value);

  // Byte `byte` of `row` in the block that the band reader puts into SourcePlanes plane `plane`
  // (plane 5 is the row's first block, plane 0, varnish, its last).
  uint8_t& PlaneByte(uint32_t row, int plane, uint32_t byte);
  // Every byte of one plane of one row.
  void FillPlaneRow(uint32_t row, int plane, uint8_t value);
  // Dot `x` of `row` in `plane`, 2 bits, the first dot of a byte in its most significant bits.
  void SetDot(uint32_t row, int plane, uint32_t x, uint8_t value);

  const PrnHeader& Header() const { return header_; }
  std::vector<uint8_t> Bytes() const;
  // Throws std::runtime_error when the file cannot be written.
  void WriteTo(const std::filesystem::path& path) const;

 private:
  PrnHeader header_;
  std::array<uint8_t, kPrnHeaderBytes> headerBytes_{};
  uint32_t rows_ = 0;
  std::vector<uint8_t> raster_;
};

// Writes `bytes` as they are: for files too short to hold a header, or of any other shape.
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace halvex::test
