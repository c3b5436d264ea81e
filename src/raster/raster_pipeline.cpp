// SPDX-License-Identifier: Apache-2.0
#include "raster/raster_pipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace halvex {

namespace {

constexpr size_t kMaskPositionsCount = kMaskTableRows;  // 200 positions per mask row
constexpr uint32_t kMaskDotCount = 200;
// The keep value of mask position q, by q mod 4 (the first position in the top bits).
constexpr uint32_t kMaskDotBits[4] = {0xC0, 0x30, 0x0C, 0x03};

// Columns a band row can hold as 2-bit dots; packing never reads past the row.
constexpr size_t kBandRowColumns = kRowBytesMax * 4;

// The channel groups of the image modes (plane p of the colour group feeds channel p + 2).
struct ChannelSource {
  uint8_t Channel;
  uint8_t Plane;
};
constexpr ChannelSource kKcmy[] = {{4, 2}, {5, 3}, {6, 4}, {7, 5}};
constexpr ChannelSource kWwww[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
constexpr ChannelSource kWw[] = {{2, 1}, {3, 1}};
constexpr ChannelSource kVv[] = {{0, 0}, {1, 0}};
// Modes 11 and 12 take the white plane for the second pair as well.
constexpr ChannelSource kWhiteOnPair01[] = {{0, 1}, {1, 1}};

struct Group {
  const ChannelSource* Sources = nullptr;
  size_t Count = 0;
};
template <size_t N>
constexpr Group G(const ChannelSource (&s)[N]) {
  return {s, N};
}

struct ModeLayers {
  Group First;   // single-layer modes: the only group
  Group Second;  // two-layer modes: rows 0 to S
};

// Index = ImageMode; 0 and 13 and above select nothing.
constexpr ModeLayers kModes[13] = {
    {},                           // 0
    {G(kKcmy), {}},               // 1 "KCMY"
    {G(kWwww), {}},               // 2 "WWWW"
    {G(kWw), {}},                 // 3 "WW"
    {G(kVv), {}},                 // 4 "VV"
    {G(kKcmy), G(kWwww)},         // 5 "KCMYWWWW"
    {G(kWwww), G(kKcmy)},         // 6 "WWWWKCMY"
    {G(kKcmy), G(kWw)},           // 7 "KCMYWW"
    {G(kWw), G(kKcmy)},           // 8 "WWKCMY"
    {G(kKcmy), G(kVv)},           // 9 "KCMYVV"
    {G(kVv), G(kKcmy)},           // 10 "VVKCMY"
    {G(kWw), G(kWhiteOnPair01)},  // 11 "WWVV"
    {G(kWhiteOnPair01), G(kWw)},  // 12 "VVWW"
};

void CopyRows(const JobPlan& job, RasterBuffers& buffers, const Group& group, int64_t fromRow,
              int64_t toRow) {
  const ChannelSource* sources = group.Sources;
  const size_t count = group.Count;
  const size_t bytes = std::min<size_t>(job.RowBytes, kRowBytesMax);
  const int64_t step = job.PassCount;
  // Rows outside the channel, or window rows outside the window, are not composed: a geometry
  // that GeometryFits refuses can give a short band, never a write outside the planes.
  fromRow = std::max<int64_t>(fromRow, 0);
  toRow = std::min<int64_t>(toRow, static_cast<int64_t>(kBandRowsMax) - 1);
  if (bytes == 0 || step < 0) return;
  for (int64_t r = fromRow; r <= toRow; ++r) {
    const int64_t windowRow = r * step;
    if (windowRow >= static_cast<int64_t>(kSourceRows)) break;
    for (size_t s = 0; s < count; ++s)
      std::memcpy(buffers.BandRow(sources[s].Channel, static_cast<size_t>(r)),
                  buffers.SourceRow(sources[s].Plane, static_cast<size_t>(windowRow)), bytes);
  }
}

}  // namespace

RasterPipeline::RasterPipeline(const JobPlan& plan, RasterBuffers& buffers, MaskGenerator& masks)
    : job_(plan), buffers_(buffers), masks_(masks), level_(kernels::BestKernelLevel()) {}

void RasterPipeline::SetKernelLevel(kernels::KernelLevel level) {
  level_ = kernels::SupportedLevel(level);
}

// ---- composition -------------------------------------------------------------------------------

void RasterPipeline::ComposeBand() {
  const ImageModeLayout& mode = job_.Mode;
  if (!mode.Composed) return;
  const ModeLayers& layers = kModes[job_.ImageMode];
  const int64_t b = job_.BandRows;
  if (mode.SingleLayer) {
    CopyRows(job_, buffers_, layers.First, 0, b - 1);
    return;
  }
  const int64_t s = job_.SplitRow;
  if (s < b) CopyRows(job_, buffers_, layers.First, s, b - 1);
  // Mode 7 leaves row S to colour alone; every other two-layer mode shares it.
  CopyRows(job_, buffers_, layers.Second, 0, mode.SecondLayerStopsBelowSplit ? s - 1 : s);
}

// ---- pass masks
// ----------------------------------------------------------------------------------

void RasterPipeline::BuildMaskTable(uint8_t* table) {
  // The table has 200 rows; more mask rows than that cannot be built.
  const int32_t n = std::min<int32_t>(job_.MaskRows, static_cast<int32_t>(kMaskTableRows));
  int32_t* positions = buffers_.MaskPositions();
  const uint32_t* work = buffers_.MaskRowWork();
  for (int32_t i = 0; i < n; ++i) {
    const uint32_t count =
        (static_cast<uint32_t>(i + 1) * kMaskDotCount) / static_cast<uint32_t>(n + 1);
    std::fill_n(positions, kMaskPositionsCount, 0);
    // A table of the positions drawn so far answers "already taken?" as the scan of the entries
    // would, so the draws and the rows are the same, without the scan's quadratic cost. A taken
    // draw is written to the entry too and overwritten by the next draw; counting fresh draws
    // instead of branching on them spares a mispredicted branch for every second draw.
    uint8_t taken[kMaskDotCount + 1] = {};
    for (uint32_t e = 0; e < count;) {
      const uint32_t a = masks_.Next() % kMaskDotCount + 1;
      positions[e] = static_cast<int32_t>(a);
      e += 1u - taken[a];
      taken[a] = 1;
    }
    BuildMaskRow();
    uint8_t* row = table + static_cast<size_t>(i) * kMaskRowBytes;
    for (size_t k = 0; k < kMaskRowBytes; ++k) row[k] = static_cast<uint8_t>(work[k]);
  }
}

void RasterPipeline::BuildMaskRow() {
  uint32_t* work = buffers_.MaskRowWork();
  const int32_t* positions = buffers_.MaskPositions();
  std::fill_n(work, kMaskRowBytes, 0u);
  for (size_t e = 0; e < kMaskPositionsCount; ++e) {
    const int32_t entry = positions[e];
    // Entries hold 1 to 200; anything else names no position of the row.
    if (entry < 1 || entry > static_cast<int32_t>(kMaskDotCount)) continue;
    const uint32_t q = static_cast<uint32_t>(entry - 1);
    work[q / 4] |= kMaskDotBits[q % 4];
  }
}

void RasterPipeline::ApplyPassMasks() {
  const size_t bytes = std::min<size_t>(job_.RowBytes, kRowBytesMax);
  const int32_t n = std::min<int32_t>(job_.MaskRows, static_cast<int32_t>(kMaskTableRows));
  if (bytes == 0 || n <= 0) return;
  const bool fullChannels = job_.FullChannelMask == 1;
  const bool single = job_.Mode.SingleLayer;
  const int32_t b = job_.BandRows;
  const int32_t s = job_.SplitRow;

  // Where each mask row i is used: rows i (and S + i) take it, rows B - N + i (and S - N + i)
  // its complement.
  struct RowSet {
    int64_t First;
    bool Complement;
  };
  RowSet sets[4];
  size_t setCount = 0;
  sets[setCount++] = {0, false};
  if (!single) {
    sets[setCount++] = {static_cast<int64_t>(s), false};
    sets[setCount++] = {static_cast<int64_t>(s) - n, true};
  }
  sets[setCount++] = {static_cast<int64_t>(b) - n, true};

  // Channels 4 to 7 (and 0, 1 with FullChannelMask) always take JobMaskTable; channels 2 and 3
  // take it in the single-layer modes and BandMaskTable in the two-layer ones.
  for (size_t k = 0; k < kChannelCount; ++k) {
    if (k < 2 && !fullChannels) continue;
    const uint8_t* table =
        (k == 2 || k == 3) && !single ? buffers_.BandMaskTable() : buffers_.JobMaskTable();
    // Set by set and row by row, so that each pass walks neighbouring rows of one channel.
    for (size_t u = 0; u < setCount; ++u)
      for (int32_t i = 0; i < n; ++i) {
        const int64_t row = sets[u].First + i;
        // A row outside the channel is skipped; GeometryFits keeps every used row inside.
        if (row < 0 || row >= static_cast<int64_t>(kBandRowsMax)) continue;
        // Masking a blank row leaves it blank.
        if (buffers_.BandRowIsZero(k, static_cast<size_t>(row), bytes)) continue;
        kernels::MaskRow(level_, buffers_.BandRow(k, static_cast<size_t>(row)),
                         table + static_cast<size_t>(i) * kMaskRowBytes, bytes, sets[u].Complement);
      }
  }
}

// ---- packing
// -------------------------------------------------------------------------------------

void RasterPipeline::PackNozzles() {
  const size_t columns = std::min<size_t>(job_.PixelColumns, kBandRowColumns);
  if (columns == 0) return;
  const size_t readBytes = (columns + 3) / 4;
  for (size_t k = 0; k < kChannelCount; ++k) {
    for (size_t r = 0; r < kBandRowsMax; r += 4) {
      // Rows 88 and 89 share nozzle byte 22 with two rows the band does not have. Rows known
      // to be blank are read from the zero row, which stays in the nearest cache; a group of
      // four of them adds nothing to its nozzle byte.
      const uint8_t* rows[4];
      bool blank = true;
      for (size_t d = 0; d < 4; ++d) {
        const bool zero = r + d >= kBandRowsMax || buffers_.BandRowIsZero(k, r + d, readBytes);
        rows[d] = zero ? zeroRow_.data() : std::as_const(buffers_).BandRow(k, r + d);
        blank = blank && zero;
      }
      if (blank) continue;
      kernels::PackRowGroup(level_, rows, buffers_.NozzleRow(k, kNozzleBytes - 1 - r / 4), columns);
    }
  }
}

// ---- head layout
// ---------------------------------------------------------------------------------

void RasterPipeline::ClearTransferRegion() {
  const size_t columns = std::min<size_t>(job_.TransferColumns, kTransferColumnsMax);
  std::memset(buffers_.TransferBuffer(), 0, columns * kColumnBytes);
}

void RasterPipeline::LayoutBand(int32_t directionToggle) {
  Layout(kChannelCount, directionToggle);
}

void RasterPipeline::LayoutBandLowChannels(int32_t directionToggle) {
  Layout(kChannelCount / 2, directionToggle);
}

void RasterPipeline::Layout(size_t channelCount, int32_t directionToggle) {
  const std::optional<ColumnOrder> order = LayoutColumnOrder(job_.PrintDirection, directionToggle);
  if (!order) {
    ClearTransferRegion();
    return;
  }
  const bool mirrored = *order == ColumnOrder::Mirrored;
  const size_t cleared = std::min<size_t>(job_.TransferColumns, kTransferColumnsMax);
  const size_t pixels = std::min<size_t>(job_.PixelColumns, kNozzleColumnsMax);
  // The mirrored pass leaves out the last image column.
  const size_t placed = mirrored ? (pixels > 0 ? pixels - 1 : 0) : pixels;

  // Placed columns of each channel: [start, start + placed) of the transfer buffer.
  size_t start[kChannelCount];
  for (size_t k = 0; k < channelCount; ++k)
    start[k] = mirrored ? ChannelColumnOffset(*order, k) + 1 : ChannelColumnOffset(*order, k);
  // Only the columns that are sent are written; with TransferColumns = PixelColumns + HeadSpan
  // that is every placed column.
  const size_t end = cleared;

  // Tiles of columns small enough to stay in a near cache: each tile is cleared and then
  // receives its slice of every channel, so the transfer buffer goes out to memory once. The
  // clear writes whole lines, which the processor takes without reading them in first; the
  // scatter alone, writing every byte once, measured much slower for that reason.
  uint8_t* transfer = buffers_.TransferBuffer();
  for (size_t t0 = 0; t0 < end; t0 += kLayoutTileColumns) {
    const size_t t1 = std::min(t0 + kLayoutTileColumns, end);
    std::memset(transfer + t0 * kColumnBytes, 0, (t1 - t0) * kColumnBytes);
    for (size_t k = 0; k < channelCount; ++k) {
      const size_t first = std::max(t0, start[k]);
      const size_t last = std::min(t1, start[k] + placed);
      if (first >= last) continue;
      kernels::ChannelPlacement p;
      p.nozzlePlane = std::as_const(buffers_).NozzleRow(k, 0);
      p.transfer = transfer;
      p.channel = k;
      p.first = first;
      p.last = last;
      // Ascending: column start + m holds image column m. Mirrored: column offset + pixels - 1
      // - j holds image column j, so column start + m holds image column pixels - 2 - m.
      p.sourceStart = mirrored ? pixels - 2 - (first - start[k]) : first - start[k];
      p.mirrored = mirrored;
      kernels::PlaceChannel(level_, p);
    }
  }
}

// ---- nozzle check
// --------------------------------------------------------------------------------

void RasterPipeline::BuildNozzlePattern() {
  std::memset(buffers_.TransferBuffer(), 0, kTransferBufferSize);
  std::memset(buffers_.BandPlanes(), 0, kChannelCount * kBandPlaneSize);
  constexpr size_t kBarColumns = 201;  // neighbouring bars share a column, the later one wins
  for (size_t i = 0; i < kNozzleBytes; ++i)
    for (size_t m = 0; m < 4; ++m)
      for (size_t k = kChannelCount; k-- > 0;) {
        const uint8_t value = static_cast<uint8_t>(3u << (2 * m));
        const size_t first =
            1000 * (8 - k) + 200 * m + ChannelColumnOffset(ColumnOrder::Ascending, k);
        for (size_t c = 0; c < kBarColumns; ++c)
          buffers_.TransferColumn(first + c)[kNozzleBytes * k + i] = value;
      }
}

}  // namespace halvex
