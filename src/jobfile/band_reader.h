// SPDX-License-Identifier: Apache-2.0
#pragma once
// Moves the source window over the job file band by band: the kept rows move to the top of the
// window, the band's new file rows are read in behind them, and tail bands take blank rows.

#include <cstdint>
#include <optional>

#include "jobfile/job_file.h"
#include "jobfile/print_job.h"
#include "raster/raster_buffers.h"

namespace halvex {

// The raster starts right behind the 120-byte header; a file row is six plane blocks of RowBytes.
inline constexpr int kRowBlocks = 6;

class BandReader {
 public:
  BandReader(JobFile& file, PrintJob& job, RasterBuffers& buffers);

  // Copies window rows FeedRows .. FeedRows + KeptRows - 1 to rows 0 .. KeptRows - 1.
  void CarryBandRows();
  // Positions the job file at the start of band BandIndex and counts the band.
  void SeekBand();
  // Reads the band's new rows into window rows KeptRows onward and lowers RowsRemaining. A row
  // the file no longer holds in full is blank from where its bytes ran out.
  void ReadBandRows();
  // After a ReadBandRows that came up short (the file lost rows after its checks, or a read
  // failed): the file rows read in full before the first short one. Nothing after a whole read.
  std::optional<uint32_t> RowsFoundWhenShort() const { return rowsFoundWhenShort_; }
  // Blanks window rows KeptRows .. KeptRows + FeedRows - 1.
  void ClearNewRows();

 private:
  JobFile& file_;
  PrintJob& job_;
  RasterBuffers& buffers_;
  std::optional<uint32_t> rowsFoundWhenShort_;
};

}  // namespace halvex
