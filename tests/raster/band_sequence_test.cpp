// SPDX-License-Identifier: Apache-2.0
// Bands of whole jobs through the fast stages, against the literal stages with a nozzle clear of
// all 45 rows: the per-band clear leaves the low nozzle rows alone, since packing never reaches
// them, so this shows that they stay zero and every band gives the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/raster/raster_rig.h"
#include "tests/raster/reference_pipeline.h"

namespace halvex {
namespace {

using test::MakeRig;
using test::RasterRig;

struct JobCase {
  const char* Name;
  uint32_t Columns;
  uint8_t ImageMode;
  uint8_t PrintDirection;
  int Bands;
};

// Nozzle bytes 0 to 44 of every channel, as a full clear leaves them.
void LiteralNozzleClear(const JobPlan& job, RasterBuffers& buffers) {
  for (size_t k = 0; k < kChannelCount; ++k)
    for (size_t g = 0; g < kNozzleBytes; ++g)
      std::memset(buffers.NozzleRow(k, g), 0, job.TransferColumns);
}

class BandSequenceTest : public ::testing::Test {
 protected:
  void StartJob(const JobCase& c) {
    for (RasterRig* rig : {fast_.get(), literal_.get()}) {
      rig->SetWidth(c.Columns);
      rig->SetPrintGeometry(c.ImageMode);
      rig->SetPrintDirection(c.PrintDirection);
      rig->directionToggle = 0;
      rig->masks.Restart();
    }
    fast_->buffers.ClearNozzlePlanes();
    fast_->buffers.ClearBandAndSourcePlanes();
    fast_->pipeline.ClearTransferRegion();
    fast_->pipeline.BuildMaskTable(fast_->buffers.JobMaskTable());
    LiteralNozzleClear(literal_->job, literal_->buffers);
    literal_->buffers.ClearBandAndSourcePlanes();
    reference::ClearTransferRegion(literal_->job, literal_->buffers);
    reference::BuildMaskTable(literal_->job, literal_->buffers, literal_->masks,
                              literal_->buffers.JobMaskTable());
  }

  // New rows in the window, the same in both rigs.
  void NewSourceRows(uint32_t columns) {
    const size_t bytes = (columns + 3) / 4;
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      for (size_t w = 0; w < kBandRowsMax * 8; w += 8) {
        test::FillRandom(literal_->buffers.SourceRow(p, w), bytes, rng_);
        std::memcpy(fast_->buffers.SourceRow(p, w), literal_->buffers.SourceRow(p, w), bytes);
      }
  }

  void ExpectSameNozzlePlanes(const std::string& where) {
    const RasterBuffers& fast = fast_->buffers;
    const RasterBuffers& literal = literal_->buffers;
    // One column past the cleared ones: both clears stop there.
    const size_t columns = fast_->job.TransferColumns + 1;
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t g = 0; g < kNozzleBytes; ++g)
        ASSERT_EQ(std::memcmp(fast.NozzleRow(k, g), literal.NozzleRow(k, g), columns), 0)
            << where << ": channel " << k << " nozzle byte " << g;
  }

  void ExpectSameTransfer(const std::string& where) {
    const size_t bytes = size_t{fast_->job.TransferColumns} * kColumnBytes;
    ASSERT_EQ(std::memcmp(std::as_const(fast_->buffers).TransferBuffer(),
                          std::as_const(literal_->buffers).TransferBuffer(), bytes),
              0)
        << where;
  }

  void Band(const std::string& where, bool mainBand) {
    fast_->pipeline.ComposeBand();
    if (mainBand) fast_->pipeline.BuildMaskTable(fast_->buffers.BandMaskTable());
    fast_->pipeline.ApplyPassMasks();
    fast_->buffers.ClearNozzlePlanes();
    fast_->pipeline.PackNozzles();
    reference::ComposeBand(literal_->job, literal_->buffers);
    if (mainBand)
      reference::BuildMaskTable(literal_->job, literal_->buffers, literal_->masks,
                                literal_->buffers.BandMaskTable());
    reference::ApplyPassMasks(literal_->job, literal_->buffers);
    LiteralNozzleClear(literal_->job, literal_->buffers);
    reference::PackNozzles(literal_->job, literal_->buffers);
    ExpectSameNozzlePlanes(where + " after packing");
    for (size_t channels : {size_t{4}, size_t{8}}) {
      if (channels == 4)
        fast_->pipeline.LayoutBandLowChannels(fast_->directionToggle);
      else
        fast_->pipeline.LayoutBand(fast_->directionToggle);
      reference::LayoutBand(literal_->job, literal_->directionToggle, literal_->buffers, channels);
      ExpectSameTransfer(where + (channels == 4 ? " after the low layout" : " after the layout"));
      for (RasterRig* rig : {fast_.get(), literal_.get()}) rig->directionToggle ^= 1;
    }
  }

  std::unique_ptr<RasterRig> fast_ = MakeRig();
  std::unique_ptr<RasterRig> literal_ = MakeRig();
  std::mt19937 rng_{7};
};

TEST_F(BandSequenceTest, JobsOfDifferentWidthsGiveTheLiteralBytesBandAfterBand) {
  // A wide job, a narrower one and a wide one again: the low nozzle rows are never written, so
  // the wide job after the narrow one still finds them zero in its own columns.
  const JobCase jobs[] = {
      {"Wide", 3001, 5, 1, 3}, {"Narrow", 1001, 1, 0, 2}, {"WideAgain", 3001, 7, 1, 2}};
  for (const JobCase& job : jobs) {
    StartJob(job);
    for (int b = 0; b < job.Bands; ++b) {
      NewSourceRows(job.Columns);
      const std::string where = std::string(job.Name) + " band " + std::to_string(b);
      Band(where, b + 1 < job.Bands);
      if (HasFatalFailure()) return;
    }
    const RasterBuffers& fast = fast_->buffers;
    for (size_t k = 0; k < kChannelCount; ++k)
      for (size_t g = 0; g < kFirstPackedNozzleByte; ++g)
        for (size_t x = 0; x < kNozzleColumnsMax; x += 97)
          ASSERT_EQ(fast.NozzleRow(k, g)[x], 0) << job.Name << " " << k << "/" << g << "/" << x;
  }
}

}  // namespace
}  // namespace halvex
