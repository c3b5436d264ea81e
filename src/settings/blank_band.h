// SPDX-License-Identifier: Apache-2.0
#pragma once
// Blank band skipping: after each band is read, its new rows are tested for ink. The first blank
// stretch of a job is skipped whole; later ones are printed for their first PassCount x 90 rows
// and skipped beyond that. A band with ink after a skipped stretch is preceded by one feed over
// the skipped rows.

#include "jobfile/print_job.h"
#include "raster/raster_buffers.h"

namespace halvex {

class BlankBandTest {
 public:
  BlankBandTest(PrintJob& job, RasterBuffers& buffers);

  // Gives the band just read its BandVerdict and counts its rows in BlankRows when it has no ink.
  void TestBlankBand();
  // For a FeedThenPrint band: the feed step over the skipped rows.
  void PrepareSkipFeed();

 private:
  bool NewRowsHaveInk();

  PrintJob& job_;
  RasterBuffers& buffers_;
};

}  // namespace halvex
