// SPDX-License-Identifier: Apache-2.0
#pragma once
// Moves the source window over the job file band by band: the kept rows move to the top of the
// window, the band's new file rows are read in behind them, and tail bands take blank rows. The
// reader keeps where the job is in its file (RowsRemaining, BandIndex); the plan gives the rest.

#include <cstdint>
#include <optional>

#include "jobfile/job_file.h"
#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"

namespace halvex {

// The raster starts right behind the 120-byte header; a file row is six plane blocks of RowBytes.
inline constexpr int kRowBlocks = 6;

class BandReader {
 public:
  BandReader(JobFile& file, const JobPlan& plan, RasterBuffers& buffers);

  // A job's start: `rowsRemaining` rows still to read (the plan's RowCount for a whole job),
  // from band `bandIndex` on.
  void Restart(uint32_t rowsRemaining, uint32_t bandIndex = 0);
  // The file rows the job has not yet asked for, and the band the next SeekBand positions at.
  uint32_t RowsRemaining() const { return rowsRemaining_; }
  uint32_t BandIndex() const { return bandIndex_; }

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
  const JobPlan& plan_;
  RasterBuffers& buffers_;
  uint32_t rowsRemaining_ = 0;
  uint32_t bandIndex_ = 0;
  std::optional<uint32_t> rowsFoundWhenShort_;
};

}  // namespace halvex
