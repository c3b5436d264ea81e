// SPDX-License-Identifier: Apache-2.0
#pragma once
// A job's plan with its buffers and pipeline, as PrintSystem wires them, and the link's direction
// toggle the layouts take, for the raster tests and benchmarks; plus the fillers and
// comparisons they share. The rig's setters build the plan; the stages only read it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>

#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "raster/mask_generator.h"
#include "raster/raster_pipeline.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex::test {

struct RasterRig {
  JobPlan job;
  StepTable steps;
  MaskGenerator masks;
  RasterBuffers buffers{job};
  RasterPipeline pipeline{job, buffers, masks};
  // The link's direction toggle, which every layout takes.
  int32_t directionToggle = 0;

  // The next plan: the current one with what `change` sets, its image mode described again.
  template <typename Change>
  void ChangePlan(Change change) {
    JobPlan plan = job;
    change(plan);
    plan.Describe();
    job = plan;
  }
  // 2 bits per dot, TransferColumns = PixelColumns + HeadSpan, as ReadJobHeader derives them.
  void SetWidth(uint32_t pixelColumns);
  // The reachable geometry: 8 passes, FeatherType 0, then SetPassGeometry for `imageMode`.
  void SetPrintGeometry(uint8_t imageMode);
  void SetPrintDirection(uint8_t printDirection);
};

// Both rigs on the heap: each holds 183 MiB of lazily mapped buffers.
std::unique_ptr<RasterRig> MakeRig();

// Random bytes from a fixed seed (never std::rand), so a failing case repeats.
void FillRandom(uint8_t* p, size_t n, std::mt19937& rng);
// Random dots in columns 0 to pixelColumns - 1 of band rows 0 to 89 of every channel, zero dots
// from there to the end of each row.
void FillBandDots(RasterBuffers& buffers, uint32_t pixelColumns, std::mt19937& rng);
// Random bytes in nozzle bytes 22 to 44 of columns [0, columns) of every channel, zero in
// bytes 0 to 21: what a packed band looks like.
void FillPackedBand(RasterBuffers& buffers, uint32_t columns, std::mt19937& rng);

// Blank stretches like those of a real print, over rows filled by the two fillers above: whole
// blank rows, blank runs inside rows, and channel 2 blank throughout. `band` picks the band
// planes (rows 0 to 89, bytes of `columns` dots), else the nozzle planes (bytes 21 to 44).
void BlankStretches(RasterBuffers& buffers, bool band, uint32_t columns, std::mt19937& rng);

}  // namespace halvex::test
