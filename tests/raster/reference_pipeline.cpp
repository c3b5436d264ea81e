// SPDX-License-Identifier: Apache-2.0
#include "tests/raster/reference_pipeline.h"

#include <optional>

#include "raster/head_layout.h"

namespace halvex::reference {

namespace {

// Turns source planes into transfer columns through the shared RasterBuffers. ComposeBand copies
// rows into the band planes, ApplyPassMasks thins them with the mask tables, PackNozzles gathers
// up to four band rows into a nozzle byte, and LayoutBand spreads the nozzle rows over the
// transfer columns. Each stage reads what the one before left, so they run in that order.
// ComposeBand leaves rows it does not copy as they were, and PackNozzles only adds bits, so the
// caller clears both targets first.
struct Copy {
  int Channel;
  int Plane;
};

void CopyRowRange(const JobPlan& job, RasterBuffers& buffers, const Copy* copies, int count,
                  int64_t from, int64_t to) {
  // Both ends are inclusive, and a range ending at -1 copies nothing. With 8 passes, band row 89
  // comes from source row 712.
  for (int64_t r = from; r <= to; ++r)
    for (int c = 0; c < count; ++c)
      for (uint32_t j = 0; j < job.RowBytes; ++j)
        buffers.BandRow(copies[c].Channel, r)[j] =
            buffers.SourceRow(copies[c].Plane, r * job.PassCount)[j];
}

const Copy kKcmy[] = {{4, 2}, {5, 3}, {6, 4}, {7, 5}};
const Copy kWwww[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
const Copy kWw[] = {{2, 1}, {3, 1}};
const Copy kVv[] = {{0, 0}, {1, 0}};
const Copy kW01[] = {{0, 1}, {1, 1}};

}  // namespace

void ComposeBand(const JobPlan& job, RasterBuffers& buffers) {
  const int64_t b = job.BandRows, s = job.SplitRow;
  struct Layers {
    const Copy* First;
    int FirstCount;
    const Copy* Second;
    int SecondCount;
  };
  Layers l{};
  switch (job.ImageMode) {
    case 1:
      l = {kKcmy, 4, nullptr, 0};
      break;
    case 2:
      l = {kWwww, 4, nullptr, 0};
      break;
    case 3:
      l = {kWw, 2, nullptr, 0};
      break;
    case 4:
      l = {kVv, 2, nullptr, 0};
      break;
    case 5:
      l = {kKcmy, 4, kWwww, 4};
      break;
    case 6:
      l = {kWwww, 4, kKcmy, 4};
      break;
    case 7:
      l = {kKcmy, 4, kWw, 2};
      break;
    case 8:
      l = {kWw, 2, kKcmy, 4};
      break;
    case 9:
      l = {kKcmy, 4, kVv, 2};
      break;
    case 10:
      l = {kVv, 2, kKcmy, 4};
      break;
    case 11:
      l = {kWw, 2, kW01, 2};
      break;
    case 12:
      l = {kW01, 2, kWw, 2};
      break;
    default:
      return;
  }
  if (job.ImageMode <= 4) {
    CopyRowRange(job, buffers, l.First, l.FirstCount, 0, b - 1);
    return;
  }
  if (s < b) CopyRowRange(job, buffers, l.First, l.FirstCount, s, b - 1);
  // Except in mode 7, the second layer also takes row s: with s = 45 and b = 90 the first fills
  // rows 45 to 89 and the second 0 to 45. Row 45 can hold both because paired layers share no
  // channel.
  CopyRowRange(job, buffers, l.Second, l.SecondCount, 0, job.ImageMode == 7 ? s - 1 : s);
}

void BuildMaskRow(RasterBuffers& buffers) {
  uint32_t* work = buffers.MaskRowWork();
  const int32_t* positions = buffers.MaskPositions();
  for (int k = 0; k < 50; ++k) work[k] = 0;
  for (int e = 0; e < 200; ++e) {
    if (positions[e] == 0) continue;
    // Positions count from 1, as 0 marks an unused entry. Position 6 gives q = 5, the second dot
    // of byte 1, which sets 0x30 there.
    const int q = positions[e] - 1;
    const uint32_t bits[4] = {0xC0, 0x30, 0x0C, 0x03};
    work[q / 4] |= bits[q % 4];
  }
}

void BuildMaskTable(const JobPlan& job, RasterBuffers& buffers, MaskGenerator& masks,
                    uint8_t* table) {
  const int32_t n = job.MaskRows;
  int32_t* positions = buffers.MaskPositions();
  for (int32_t i = 0; i < n; ++i) {
    // The count grows with the row but stays below 200, so an unused position is left for every
    // draw: for n = 9, row 0 gets 20 and row 8 gets 180.
    const uint32_t count = (static_cast<uint32_t>(i + 1) * 200u) / static_cast<uint32_t>(n + 1);
    for (int e = 0; e < 200; ++e) positions[e] = 0;
    for (uint32_t e = 0; e < count;) {
      const int32_t a = static_cast<int32_t>(masks.Next() % 200 + 1);
      bool seen = false;
      for (uint32_t k = 0; k < count; ++k)
        if (positions[k] == a) seen = true;
      // A repeat is drawn again without advancing e, so it still uses up a generator value and
      // shifts all later draws. Unfilled entries are 0 and cannot match a draw, which is at least
      // 1.
      if (seen) continue;
      positions[e] = a;
      ++e;
    }
    BuildMaskRow(buffers);
    for (int k = 0; k < 50; ++k) table[50 * i + k] = static_cast<uint8_t>(buffers.MaskRowWork()[k]);
  }
}

void ApplyPassMasks(const JobPlan& job, RasterBuffers& buffers) {
  const int32_t n = job.MaskRows, b = job.BandRows, s = job.SplitRow;
  const bool full = job.FullChannelMask == 1;
  const bool single = IsSingleLayerMode(job.ImageMode);
  auto mask = [&](int channel, int32_t row, const uint8_t* maskRow, bool complement) {
    uint8_t* band = buffers.BandRow(channel, row);
    for (uint32_t j = 0; j < job.RowBytes; ++j) {
      const uint8_t m = maskRow[j % 50];
      band[j] = static_cast<uint8_t>(band[j] & (complement ? ~m : m));
    }
  };
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* a = buffers.JobMaskTable() + 50 * i;
    const uint8_t* bm = buffers.BandMaskTable() + 50 * i;
    for (int channel = 0; channel < 8; ++channel) {
      const uint8_t* m = a;
      if (channel <= 1 && !full) continue;
      if ((channel == 2 || channel == 3) && !single) m = bm;
      if (single) {
        mask(channel, i, m, false);
        // The complement keeps exactly the mask positions that row i drops: for b = 90 and n = 10,
        // rows 0 and 80 share mask row 0.
        mask(channel, b - n + i, m, true);
      } else {
        // Each layer has its own pair of edges: the mask applies from rows 0 and s, the complement
        // to the n rows ending at s - 1 and b - 1.
        mask(channel, i, m, false);
        mask(channel, s + i, m, false);
        mask(channel, s - n + i, m, true);
        mask(channel, b - n + i, m, true);
      }
    }
  }
}

void PackNozzles(const JobPlan& job, RasterBuffers& buffers) {
  for (int r = 0; r < 90; ++r) {
    const int g = 44 - r / 4;
    const int shift = 2 * (r % 4);
    for (uint32_t x = 0; x < job.PixelColumns; ++x)
      for (int k = 0; k < 8; ++k) {
        // For r = 5 and x = 6 the dot sits in 0x0C of band byte 1, moves up to 0xC0, then down to
        // 0x30 of nozzle byte 43.
        uint8_t dot = buffers.BandRow(k, r)[x / 4] & (0xC0 >> (2 * (x % 4)));
        dot = static_cast<uint8_t>(static_cast<uint8_t>(dot << (2 * (x % 4))) >> shift);
        buffers.NozzleRow(k, g)[x] |= dot;
      }
  }
}

void ClearTransferRegion(const JobPlan& job, RasterBuffers& buffers) {
  for (size_t i = 0; i < static_cast<size_t>(job.TransferColumns) * 360; ++i)
    buffers.TransferBuffer()[i] = 0;
}

void LayoutBand(const JobPlan& job, int32_t directionToggle, RasterBuffers& buffers,
                size_t channelCount) {
  ClearTransferRegion(job, buffers);
  const std::optional<ColumnOrder> order = LayoutColumnOrder(job.PrintDirection, directionToggle);
  if (!order) return;
  for (size_t k = 0; k < channelCount; ++k)
    for (size_t i = 0; i < 45; ++i) {
      const size_t offset = ChannelColumnOffset(*order, k);
      if (*order == ColumnOrder::Ascending) {
        for (size_t j = 0; j < job.PixelColumns; ++j)
          buffers.TransferColumn(j + offset)[45 * k + i] = buffers.NozzleRow(k, i)[j];
      } else {
        // Mirrored order: with 100 columns, image columns 0 to 98 go to offset + 99 down to offset
        // + 1, and the last one is not placed. Comparing j + 1 keeps a width of 0 from wrapping.
        for (size_t j = 0; j + 1 < job.PixelColumns; ++j)
          buffers.TransferColumn(job.PixelColumns - 1 - j + offset)[45 * k + i] =
              buffers.NozzleRow(k, i)[j];
      }
    }
}

void BuildNozzlePattern(RasterBuffers& buffers) {
  for (size_t i = 0; i < kTransferBufferSize; ++i) buffers.TransferBuffer()[i] = 0;
  for (size_t i = 0; i < kChannelCount * kBandPlaneSize; ++i) buffers.BandPlanes()[i] = 0;
  for (size_t i = 0; i < 45; ++i)
    for (size_t m = 0; m < 4; ++m)
      for (int k = 7; k >= 0; --k) {
        // Before the offset, channel 7 starts at 1000 and channel 0 at 8000. Steps are 200 apart
        // but 201 columns wide, so the next m overwrites the shared column and m must ascend.
        const size_t first =
            1000 * (8 - k) + 200 * m + ChannelColumnOffset(ColumnOrder::Ascending, k);
        for (size_t c = 0; c < 201; ++c)
          buffers.TransferColumn(first + c)[45 * k + i] = static_cast<uint8_t>(3 << (2 * m));
      }
}

void UnpackNozzles(const JobPlan& job, RasterBuffers& buffers) {
  for (int r = 0; r < 90; ++r) {
    const int g = 44 - r / 4;
    const int d = r % 4;
    for (uint32_t x = 0; x < job.PixelColumns; ++x)
      for (int k = 0; k < 8; ++k) {
        // Reverses the packing shift: for r = 5, d is 1 and a shift of 4 brings 0x30 down to the
        // low two bits.
        const uint8_t dot = (buffers.NozzleRow(k, g)[x] >> (6 - 2 * d)) & 3;
        uint8_t& byte = buffers.BandRow(k, r)[x / 4];
        const int pos = 6 - 2 * static_cast<int>(x % 4);
        byte = static_cast<uint8_t>((byte & ~(3 << pos)) | (dot << pos));
      }
  }
}

void UnlayoutBand(const JobPlan& job, int32_t directionToggle, RasterBuffers& buffers,
                  size_t channelCount) {
  const std::optional<ColumnOrder> order = LayoutColumnOrder(job.PrintDirection, directionToggle);
  if (!order) return;
  for (size_t k = 0; k < channelCount; ++k)
    for (size_t i = 0; i < 45; ++i) {
      const size_t offset = ChannelColumnOffset(*order, k);
      if (*order == ColumnOrder::Ascending) {
        for (size_t j = 0; j < job.PixelColumns; ++j)
          buffers.NozzleRow(k, i)[j] = buffers.TransferColumn(j + offset)[45 * k + i];
      } else {
        // Reads the mirrored columns LayoutBand wrote, so the last image column of each nozzle row
        // keeps its old byte.
        for (size_t j = 0; j + 1 < job.PixelColumns; ++j)
          buffers.NozzleRow(k, i)[j] =
              buffers.TransferColumn(job.PixelColumns - 1 - j + offset)[45 * k + i];
      }
    }
}

}  // namespace halvex::reference
