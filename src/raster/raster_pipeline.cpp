#include "raster/raster_pipeline.h"

namespace halvex {

RasterPipeline::RasterPipeline(PrintJob& job, RasterBuffers& buffers, PassGeometry& geometry,
                               MaskGenerator& masks)
    : job_(job), buffers_(buffers), geometry_(geometry), masks_(masks) {}

void RasterPipeline::ComposeBand() {}
void RasterPipeline::BuildMaskTable(uint8_t* /*table*/) {}
void RasterPipeline::BuildMaskRow() {}
void RasterPipeline::ApplyPassMasks() {}
void RasterPipeline::PackNozzles() {}
void RasterPipeline::ClearTransferRegion() {}
void RasterPipeline::LayoutBand() {
  Layout(kChannelCount);
}
void RasterPipeline::LayoutBandLowChannels() {
  Layout(kChannelCount / 2);
}
void RasterPipeline::Layout(size_t /*channelCount*/) {}
void RasterPipeline::BuildNozzlePattern() {}

}  // namespace halvex
