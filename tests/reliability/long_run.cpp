// SPDX-License-Identifier: Apache-2.0
#include "tests/reliability/long_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <stdexcept>

#include "jobfile/prn_header.h"
#include "tests/reliability/job_rig.h"
#include "tests/support/prn_writer.h"

namespace halvex::test {

namespace {

// Builds the print file for the long run and the fault script that is aimed at it. The file gets
// its header first, is then stretched to full size, and last receives three one-byte dots per band
// at computed offsets, so the rest stays zero. The script takes its event numbers from the
// transfer log of an earlier run, so that run must have printed the same file with the same band
// count. A failed write, create, resize or close throws std::runtime_error.
void WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
  if (::pwrite(fd, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
    throw std::runtime_error("cannot write the long-run file");
}

}  // namespace

void WriteLongRunFile(const std::filesystem::path& path, uint32_t bands) {
  const uint32_t rows = bands * kLongRunFeedRows;
  const PrnHeader header = EightPassHeader(kLongRunRowBytes, rows);
  std::array<uint8_t, kPrnHeaderBytes> head{};
  EncodePrnHeader(header, head);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  // The 64-bit factor keeps the size and the offsets below from wrapping. For 2,000 bands there
  // are 118,000 rows of 6 * 355 = 2,130 bytes, about 251 MB after the header.
  const uint64_t rowBytes = 6ull * kLongRunRowBytes;
  const uint64_t size = kPrnHeaderBytes + rowBytes * rows;
  WriteAt(fd, head.data(), head.size(), 0);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) throw std::runtime_error("ftruncate");
  // A few dots per band, in a different plane and column each time, so that every band has ink
  // (none is skipped as blank) and no two bands are alike.
  for (uint32_t b = 0; b < bands; ++b) {
    for (uint32_t k = 0; k < 3; ++k) {
      // The remainder keeps the dot inside its own band. For b = 1 and k = 1 the row is 59 + 26 =
      // 85, the block 2 and the byte 114, which is 181,874 bytes past the header.
      const uint32_t row = b * kLongRunFeedRows + (b * 7 + k * 19) % kLongRunFeedRows;
      const uint32_t block = (b + k) % 6;
      const uint32_t byte = (b * 13 + k * 101) % kLongRunRowBytes;
      // Bit 0x40 is set in every value, so the byte is never zero, even where b % 0x3F is 0.
      const uint8_t ink = static_cast<uint8_t>(0x40 | (b % 0x3F));
      WriteAt(fd, &ink, 1, kPrnHeaderBytes + rowBytes * row + block * kLongRunRowBytes + byte);
    }
  }
  if (::close(fd) != 0) throw std::runtime_error("cannot close the long-run file");
}

std::string LongRunFaults(const std::vector<TransferRecord>& log, uint32_t bands) {
  // The kinds the job must ride through, in turn.
  static constexpr std::array<FaultKind, 7> kCycle = {
      FaultKind::BulkFail, FaultKind::CtrlTimeout, FaultKind::BulkTimeout, FaultKind::StatusFail,
      FaultKind::NotReady, FaultKind::BulkZero,    FaultKind::NoPassAnswer};
  std::string script;
  // Appends one comma-separated entry: n = 3 and k = 60 give the kind's name followed by "@3x60",
  // while k = 1 leaves out the "x" part.
  const auto add = [&script](FaultKind kind, uint64_t n, uint64_t k) {
    if (!script.empty()) script += ",";
    script += std::string(FaultKindName(kind)) + "@" + std::to_string(n);
    if (k != 1) script += "x" + std::to_string(k);
  };
  uint32_t turn = 0;
  // Band 0 gets no fault, so one band or none starts no turn here. With 2,000 bands the loop
  // visits 1, 4, ... 1999, which is 667 turns.
  for (uint32_t b = 1; b < bands; b += kLongRunFaultEvery, ++turn) {
    const size_t anchor = BandAnchor(log, b);
    const FaultKind kind = kCycle[turn % kCycle.size()];
    switch (kind) {
      case FaultKind::BulkFail:
      case FaultKind::BulkTimeout:
      case FaultKind::BulkZero:
        // Each kind is numbered by its own sort of event, so the event asked for must match the
        // kind: bulk chunks here, commands, status reads or pass commands below.
        add(kind, EventNumberAt(log, FaultEvent::BulkChunk, anchor), 1);
        break;
      case FaultKind::CtrlTimeout:
        add(kind, EventNumberAt(log, FaultEvent::Command, anchor), 1);
        break;
      case FaultKind::StatusFail:
        add(kind, EventNumberAt(log, FaultEvent::StatusRead, anchor), 2);
        break;
      case FaultKind::NotReady:
        add(kind, EventNumberAt(log, FaultEvent::PassCommand, anchor), 60);
        break;
      case FaultKind::NoPassAnswer:
        add(kind, EventNumberAt(log, FaultEvent::PassCommand, anchor), 1);
        break;
      default:
        break;
    }
  }
  // Reopens happen only in the recoveries that the faults above start; fail some of them.
  for (uint64_t r = 5; r < bands / kLongRunFaultEvery; r += 40) add(FaultKind::ReopenFail, r, 2);
  return script;
}

}  // namespace halvex::test
