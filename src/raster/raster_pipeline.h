// SPDX-License-Identifier: Apache-2.0
#pragma once
// The per-band stages of a print: composition of the band from the source window by image mode,
// the pass masks at the band edges, the transposition into nozzle order and the head layout into
// transfer columns, plus the nozzle-check pattern. The object is given what it works on when it
// is built (the job's plan, which it only reads, the buffers, the mask generator), so no stage
// takes an argument but the layouts, which take the link's direction toggle for their column
// order; all of them run on the worker thread that owns the buffers.
//
// The stages never allocate. They rely on the limits that GeometryFits (settings/) and the file
// checks keep, and in addition clamp every index to the fixed buffer shapes, so a bad plan can
// give a wrong band but never a write outside a buffer.

#include <array>
#include <cstdint>

#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "raster/head_layout.h"
#include "raster/mask_generator.h"
#include "raster/raster_kernels.h"

namespace halvex {

class RasterPipeline {
 public:
  RasterPipeline(const JobPlan& plan, RasterBuffers& buffers, MaskGenerator& masks);
  RasterPipeline(const RasterPipeline&) = delete;
  RasterPipeline& operator=(const RasterPipeline&) = delete;

  // Copies every PassCount-th window row of the mode's source planes into its band channels:
  // single-layer modes fill rows 0 to BandRows - 1, two-layer modes split at SplitRow. Image
  // modes outside 1 to 12 write nothing. Band rows at 90 and above are never written.
  void ComposeBand();

  // Fills mask rows 0 to MaskRows - 1 of `table` (JobMaskTable or BandMaskTable, 200 rows of
  // 50 bytes) with fresh random rows.
  void BuildMaskTable(uint8_t* table);
  // Turns the 200 MaskPositions entries (position + 1, 0 for empty) into one mask row in the
  // low bytes of the 50 MaskRowWork entries.
  void BuildMaskRow();
  // Clears the dots of the band edges (and of both sides of the split in the two-layer modes)
  // that the mask tables drop; rows near the opposite edge take the complement.
  void ApplyPassMasks();

  // ORs every dot of band rows 0 to 89 into nozzle order: band row r goes to nozzle byte
  // 44 - r / 4 at bit pair r mod 4 (from the top). Clears nothing; ClearNozzlePlanes runs first.
  void PackNozzles();

  // Zeroes the first TransferColumns columns of the transfer buffer.
  void ClearTransferRegion();
  // Clears the transfer region, then places the eight channels of the nozzle planes shifted by
  // their ChannelColumnOffset, in the order LayoutColumnOrder gives for PrintDirection and the
  // link's `directionToggle`. Nozzle bytes 0 to 20 are taken as zero: packing fills bytes 22 to
  // 44 only, and only ClearNozzlePlanes writes them.
  void LayoutBand(int32_t directionToggle);
  // The same for channels 0 to 3; the blocks of channels 4 to 7 stay zero.
  void LayoutBandLowChannels(int32_t directionToggle);

  // Clears the whole transfer buffer and the band planes and writes the nozzle-check pattern
  // (four bars per channel) into the first NozzleCheckColumns columns.
  void BuildNozzlePattern();

  // The form of the inner loops: the best this processor runs unless a lower one is asked for
  // (tests and benchmarks compare them).
  void SetKernelLevel(kernels::KernelLevel level);
  kernels::KernelLevel KernelLevel() const { return level_; }

 private:
  void Layout(size_t channelCount, int32_t directionToggle);

  // Columns laid out per tile: 128 columns of 360 bytes stay in the second-level cache between
  // the clear and the placing of the eight channels (measured a little faster than 64, which
  // fit the first-level one, and than 256).
  static constexpr size_t kLayoutTileColumns = 128;

  const JobPlan& job_;
  RasterBuffers& buffers_;
  MaskGenerator& masks_;
  kernels::KernelLevel level_;

  // Stands in for the two band rows past row 89 that share nozzle byte 22 with rows 88 and 89.
  alignas(64) std::array<uint8_t, kRowBytesMax> zeroRow_{};
};

}  // namespace halvex
