// SPDX-License-Identifier: Apache-2.0
#include "jobfile/band_reader.h"

#include <algorithm>
#include <cstring>

#include "jobfile/prn_header.h"

namespace halvex {

namespace {

// The file checks and the pass geometry keep every value below inside the buffers; the bounds
// keep a caller that skipped them inside the buffers too (its rows then hold no meaningful data).
size_t RowBytesInBuffer(const PrintJob& job) {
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

BandReader::BandReader(JobFile& file, PrintJob& job, RasterBuffers& buffers)
    : file_(file), job_(job), buffers_(buffers) {}

void BandReader::CarryBandRows() {
  const size_t bytes = RowBytesInBuffer(job_);
  const size_t feed = RowsInWindow(job_.FeedRows);
  const size_t kept = std::min(RowsInWindow(job_.KeptRows), kSourceRows - feed);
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
  const uint64_t row = static_cast<uint64_t>(static_cast<uint32_t>(job_.FeedRows)) * job_.BandIndex;
  file_.Seek(kPrnHeaderBytes + kRowBlocks * static_cast<uint64_t>(job_.RowBytes) * row);
  ++job_.BandIndex;
}

void BandReader::ReadBandRows() {
  const auto feed = static_cast<uint32_t>(job_.FeedRows);
  uint32_t n = feed;
  if (job_.RowsRemaining < feed) {
    ClearNewRows();
    n = job_.RowsRemaining;
  }

  const size_t bytes = RowBytesInBuffer(job_);
  const size_t first = RowsInWindow(job_.KeptRows);
  const size_t rows = std::min<size_t>(n, kSourceRows - first);
  // The rows this job has asked of the file before this band.
  const uint32_t rowsBefore = job_.RowCount - job_.RowsRemaining;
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
  job_.RowsRemaining -= n;
}

void BandReader::ClearNewRows() {
  const size_t bytes = RowBytesInBuffer(job_);
  const size_t first = RowsInWindow(job_.KeptRows);
  const size_t last = std::min(first + RowsInWindow(job_.FeedRows), kSourceRows);
  if (bytes == 0) return;
  for (size_t p = 0; p < kSourcePlaneCount; ++p)
    for (size_t r = first; r < last; ++r) std::memset(buffers_.SourceRow(p, r), 0, bytes);
}

}  // namespace halvex
