// SPDX-License-Identifier: Apache-2.0
#pragma once
// Whole jobs on the virtual printer and the virtual clock, for the reliability tests: a print job
// or a nozzle check with a fault script, and everything the printer saw. The job runs on the
// calling thread through the same sequences the worker runs.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/job_sequences.h"
#include "preview/dot_preview.h"
#include "sim/fault_script.h"
#include "sim/virtual_printer.h"

namespace halvex::test {

struct RunOptions {
  std::string Faults;  // fault script, "" for none
  uint8_t FeatherType = 0;
  int32_t AddWhiteTimes = 0;
  // Rebuild the dots the head laid (small files only: it holds every dot of the file).
  bool Preview = true;
  // Keep the per-transfer log (turned off for long runs, whose memory must stay flat).
  bool TransferLog = true;
  // Called on the job's thread with every progress position the job reports.
  std::function<void(uint32_t)> OnProgress;
  // The link's answer limit (0: none, the job waits as long as it takes).
  int64_t AnswerLimitMs = 0;
};

// The options of a run with `faults` and otherwise the defaults.
inline RunOptions WithFaults(std::string faults, bool preview = true) {
  RunOptions o;
  o.Faults = std::move(faults);
  o.Preview = preview;
  return o;
}

// A printed band as the printer printed it.
struct PrintedPass {
  uint64_t Digest = 0;
  uint32_t Columns = 0;
  uint8_t Opcode = 0;
  bool operator==(const PrintedPass&) const = default;
};

struct RunResult {
  JobOutcome Outcome = JobOutcome::None;
  std::vector<TransferRecord> Transfers;
  std::vector<CommandRecord> Commands;
  std::vector<PrintedPass> Printed;
  std::vector<std::string> Messages;
  std::vector<uint32_t> Positions;
  std::pair<uint32_t, uint32_t> Range;
  int Finished = 0;
  std::array<uint64_t, kAllFaultKinds.size()> Fired{};
  uint32_t JobsEnded = 0;
  int64_t EndUs = 0;
  std::optional<DotPreview> Preview;

  uint64_t FiredTotal() const;
};

// The small files of the fault matrix: five main bands of the mode's 8-pass geometry: ink, a
// blank band (skipped, then fed over), ink, ink and a short last band.
struct JobFileSpec {
  const char* Name;
  uint8_t ImageMode;
  uint8_t Direction;
  uint32_t FeedRows;   // of the mode's 8-pass, FeatherType 0 geometry
  uint32_t TailBands;  // likewise
};
inline constexpr JobFileSpec kUnidirectional{"Unidirectional", 1, 0, 59, 9};
inline constexpr JobFileSpec kBidirectional{"Bidirectional", 5, 1, 29, 18};
std::filesystem::path WriteJobFile(const std::filesystem::path& dir, const JobFileSpec& layout);

// Prints `prn` (which must pass the file checks) on a fresh virtual printer.
RunResult RunPrint(const std::filesystem::path& prn, const RunOptions& options);
// A nozzle check on a fresh virtual printer, right after start (no file read).
RunResult RunNozzleCheck(const RunOptions& options);

// Event number (from 1) of the first event of `event` at or after transfer `from` of a
// fault-free run's log: where a fault of that event's kinds lands on that spot.
uint64_t EventNumberAt(const std::vector<TransferRecord>& log, FaultEvent event, size_t from);
// Index in the log of the first bulk transfer of the `band`-th band sent (from 0), counting
// bands by their first chunk after a 0x05 or after the previous band's pass command.
size_t BandAnchor(const std::vector<TransferRecord>& log, size_t band);
// Index of the first status read of the job's first blank-skip feed (the query before the ready
// wait that precedes its 0x62), or none when the job had no skip feed.
std::optional<size_t> SkipFeedAnchor(const std::vector<TransferRecord>& log);

// Where `kind` stands in kAllFaultKinds (and so in RunResult::Fired).
size_t KindIndex(FaultKind kind);

// The script that puts `kind` on the spot that starts at transfer `anchor` of a fault-free run's
// log (`bulkOffset` chunks further for the bulk kinds). A reopen only happens in a recovery, so
// reopen-fail comes with a failed chunk there; not-ready lasts past a ready wait's 51 reads.
std::string FaultScriptAt(FaultKind kind, const std::vector<TransferRecord>& log, size_t anchor,
                          uint64_t bulkOffset);

// Most transfers that started within any one millisecond of the printer's clock: a recovery
// loop that spins shows up as thousands.
size_t MostTransfersInOneMs(const std::vector<TransferRecord>& log);
// Smallest gap, in microseconds, between a failed reopen and the next reopen; none when no
// reopen failed.
std::optional<int64_t> SmallestGapAfterFailedReopen(const std::vector<TransferRecord>& log);

}  // namespace halvex::test
