// SPDX-License-Identifier: Apache-2.0
#include "tests/raster/raster_rig.h"

#include <cstring>

#include "raster/head_layout.h"

namespace halvex::test {

// Prepares plans and synthetic raster data for the tests. Each setter edits a copy of the plan
// through ChangePlan, which describes it and stores it back in the job that the buffers and
// pipeline were built on. The fillers write straight into the buffers and draw from the caller's
// generator, so the order of calls decides the data.
void RasterRig::SetWidth(uint32_t pixelColumns) {
  ChangePlan([&](JobPlan& p) {
    p.BitsPerPixel = 2;
    p.RowBytes = (pixelColumns + 3) / 4;
    p.PixelColumns = pixelColumns;
    p.TransferColumns = pixelColumns + HeadSpan;
  });
}

void RasterRig::SetPrintGeometry(uint8_t imageMode) {
  ChangePlan([&](JobPlan& p) {
    p.ImageMode = imageMode;
    p.PassCount = 8;
    p.FeatherType = 0;
    // ChangePlan describes the plan only after this function returns, so it is described here for
    // SetPassGeometry to see the new mode.
    p.Describe();
    PassGeometry(p, steps).SetPassGeometry();
  });
}

void RasterRig::SetPrintDirection(uint8_t printDirection) {
  ChangePlan([&](JobPlan& p) { p.PrintDirection = printDirection; });
}

std::unique_ptr<RasterRig> MakeRig() {
  return std::make_unique<RasterRig>();
}

void FillRandom(uint8_t* p, size_t n, std::mt19937& rng) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = rng();
    std::memcpy(p + i, &v, 4);
  }
  for (; i < n; ++i) p[i] = static_cast<uint8_t>(rng());
}

void FillBandDots(RasterBuffers& buffers, uint32_t pixelColumns, std::mt19937& rng) {
  const size_t fullBytes = pixelColumns / 4;
  const uint32_t restDots = pixelColumns % 4;
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t r = 0; r < kBandRowsMax; ++r) {
      uint8_t* row = buffers.BandRow(k, r);
      std::memset(row, 0, kRowBytesMax);
      FillRandom(row, fullBytes, rng);
      // Keeps only the first restDots dots: for 6 columns restDots is 2 and the low byte of 0xFF00
      // >> 4 is 0xF0.
      if (restDots != 0) row[fullBytes] = static_cast<uint8_t>(rng() & (0xFF00u >> (2 * restDots)));
    }
}

void FillPackedBand(RasterBuffers& buffers, uint32_t columns, std::mt19937& rng) {
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g) {
      uint8_t* row = buffers.NozzleRow(k, g);
      // PackNozzles puts band row 89 in byte 44 - 89 / 4 = 22, so nothing lands below it.
      if (g < 22)
        std::memset(row, 0, columns);
      else
        FillRandom(row, columns, rng);
    }
}

void BlankStretches(RasterBuffers& buffers, bool band, uint32_t columns, std::mt19937& rng) {
  const size_t bytes = band ? (columns + 3) / 4 : columns;
  if (bytes == 0) return;
  for (size_t k = 0; k < kChannelCount; ++k) {
    const size_t first = band ? 0 : 21, last = band ? kBandRowsMax : kNozzleBytes;
    for (size_t r = first; r < last; ++r) {
      uint8_t* row = band ? buffers.BandRow(k, r) : buffers.NozzleRow(k, r);
      if (k == 2 || rng() % 3 == 0) {
        std::memset(row, 0, bytes);
        continue;
      }
      const size_t a = rng() % bytes;
      const size_t n = rng() % (bytes - a + 1);
      // Half of n, rounded up, stays inside the row: with 100 bytes and a = 40, n is at most 60
      // and the run at most 30.
      std::memset(row + a, 0, n / 2 + (n % 2));
    }
  }
}

}  // namespace halvex::test
