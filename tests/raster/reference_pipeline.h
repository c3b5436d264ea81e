// SPDX-License-Identifier: Apache-2.0
#pragma once
// The raster stages written literally, one dot or byte at a time in the order of their
// definition, as the yardstick of the fast forms in tests and benchmarks. They keep none of the
// fast forms' guards: callers pass geometries that fit the buffers. Also the inverses of packing
// and layout, for round trips.

#include <cstddef>
#include <cstdint>

#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "raster/mask_generator.h"

namespace halvex::reference {

void ComposeBand(const JobPlan& job, RasterBuffers& buffers);
// Uses job.MaskRows as it stands (selects no geometry); compares each draw with the entries.
void BuildMaskTable(const JobPlan& job, RasterBuffers& buffers, MaskGenerator& masks,
                    uint8_t* table);
void BuildMaskRow(RasterBuffers& buffers);
void ApplyPassMasks(const JobPlan& job, RasterBuffers& buffers);
void PackNozzles(const JobPlan& job, RasterBuffers& buffers);
void ClearTransferRegion(const JobPlan& job, RasterBuffers& buffers);
// Clears the transfer region, then places channels 0 to channelCount - 1 dot byte by dot byte.
void LayoutBand(const JobPlan& job, int32_t directionToggle, RasterBuffers& buffers,
                size_t channelCount);
void BuildNozzlePattern(RasterBuffers& buffers);

// Writes every nozzle dot of columns 0 to PixelColumns - 1 back to its band row (rows 0 to 89),
// replacing the dots there; other dots of the rows stay.
void UnpackNozzles(const JobPlan& job, RasterBuffers& buffers);
// Reads channels 0 to channelCount - 1 back from the transfer columns into nozzle bytes 0 to 44
// of the image columns the layout placed.
void UnlayoutBand(const JobPlan& job, int32_t directionToggle, RasterBuffers& buffers,
                  size_t channelCount);

}  // namespace halvex::reference
