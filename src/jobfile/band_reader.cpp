// SPDX-License-Identifier: Apache-2.0
#include "jobfile/band_reader.h"

#include <algorithm>
#include <cstring>

#include "jobfile/prn_header.h"

namespace halvex {

namespace {

// The file checks and the pass geometry keep every value below inside the buffers; the bounds
// keep a caller that skipped them inside the buffers too (its rows then hold no meaningful data).
size_t RowBytesInBuffer(const JobPlan& job) {
  return std::min<size_t>(job.RowBytes, kRowBytesMax);
}

size_t RowsInWindow(int32_t rows) {
  return std::min<size_t>(static_cast<size_t>(std::max<int32_t>(rows, 0)), kSourceRows);
}

// Block b of a file row goes to plane 5 - b: the colour planes first, varnish last.
size_t PlaneOfBlock(int block) {
  return static_cast<size_t>(kRowBlocks - 1 - block);
}

}  // namespace

BandReader::BandReader(JobFile& file, const JobPlan& plan, RasterBuffers& buffers)
    : file_(file), plan_(plan), buffers_(buffers) {}

void BandReader::Restart(uint32_t rowsRemaining, uint32_t bandIndex) {
  rowsRemaining_ = rowsRemaining;
  bandIndex_ = bandIndex;
}

void BandReader::CarryBandRows() {
  const size_t bytes = RowBytesInBuffer(plan_);
  const size_t feed = RowsInWindow(plan_.FeedRows);
  const size_t kept = std::min(RowsInWindow(plan_.KeptRows), kSourceRows - feed);
  if (bytes == 0) return;
  // Ascending order: each source row lies FeedRows below its destination, so it is read before
  // it is overwritten, also when KeptRows is larger than FeedRows.
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t i = 0; i < kept; ++i)
      std::memmove(buffers_.SourceRow(p, i), buffers_.SourceRow(p, i + feed), bytes);
}

void BandReader::SeekBand() {
  // In 64 bits: a band that starts past 4 GiB is read from where it lies, not from its offset
  // modulo 2^32.
  const uint64_t row = static_cast<uint64_t>(static_cast<uint32_t>(plan_.FeedRows)) * bandIndex_;
  file_.Seek(kPrnHeaderBytes + kRowBlocks * static_cast<uint64_t>(plan_.RowBytes) * row);
  ++bandIndex_;
}

void BandReader::ReadBandRows() {
  const auto feed = static_cast<uint32_t>(plan_.FeedRows);
  uint32_t n = feed;
  if (rowsRemaining_ < feed) {
    ClearNewRows();
    n = rowsRemaining_;
  }

  const size_t bytes = RowBytesInBuffer(plan_);
  const size_t first = RowsInWindow(plan_.KeptRows);
  const size_t rows = std::min<size_t>(n, kSourceRows - first);
  // The rows this job has asked of the file before this band.
  const uint32_t rowsBefore = plan_.RowCount - rowsRemaining_;
  rowsFoundWhenShort_.reset();
  for (size_t i = 0; i < rows; ++i) {
    for (int block = 0; block < kRowBlocks; ++block) {
      uint8_t* dst = buffers_.SourceRow(PlaneOfBlock(block), first + i);
      // A file cut short after it was accepted delivers fewer bytes than asked: the rest of the
      // row is blank rather than what an earlier band left there.
      const size_t got = file_.Read(dst, bytes);
      if (got < bytes) {
        std::memset(dst + got, 0, bytes - got);
        if (!rowsFoundWhenShort_) rowsFoundWhenShort_ = rowsBefore + static_cast<uint32_t>(i);
      }
    }
  }
  // Lowered by the rows asked for, so a job over a short file still ends after RowCount rows.
  rowsRemaining_ -= n;
}

void BandReader::ClearNewRows() {
  const size_t bytes = RowBytesInBuffer(plan_);
  const size_t first = RowsInWindow(plan_.KeptRows);
  const size_t last = std::min(first + RowsInWindow(plan_.FeedRows), kSourceRows);
  if (bytes == 0) return;
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t r = first; r < last; ++r) std::memset(buffers_.SourceRow(p, r), 0, bytes);
}

}  // namespace halvex
