// SPDX-License-Identifier: Apache-2.0
#include "tests/reliability/job_rig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>

#include "common/clock.h"
#include "system/core_parts.h"
#include "tests/support/prn_writer.h"
#include "tests/support/recording_panel.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {

namespace {

// Far beyond any job of these tests (the long run takes about a day of printer time): a flow
// that passes it does not end, and the clock stops the test at once.
constexpr auto kVirtualBudget = std::chrono::hours(24 * 4);

// Checks the kind first, so an opcode is only asked of a command. EventNumberAt and BandAnchor
// share this test and so agree on what a pass is.
bool IsPass(const TransferRecord& r) {
  return r.Kind == TransferKind::Command && FirmwareModel::IsPassOpcode(r.Opcode());
}

class ProgressPanel final : public RecordingPanel {
 public:
  explicit ProgressPanel(std::function<void(uint32_t)> onProgress)
      : onProgress_(std::move(onProgress)) {}
  // The base class records the position before the callback runs. An empty callback is allowed and
  // skipped.
  void SetProgressPosition(uint32_t position) override {
    RecordingPanel::SetProgressPosition(position);
    if (onProgress_) onProgress_(position);
  }

 private:
  std::function<void(uint32_t)> onProgress_;
};

// Everything one run needs, wired as the Print command wires it.
struct Rig {
  explicit Rig(const RunOptions& options)
      : printer(clock, PrinterSettings(options), Script(options.Faults)),
        panel(options.OnProgress) {
    records.Settings.LoadStepSettings();
    workers.Link.SetAnswerLimitMs(options.AnswerLimitMs);
  }

  static VirtualPrinterSettings PrinterSettings(const RunOptions& options) {
    VirtualPrinterSettings s;
    s.KeepTransferLog = options.TransferLog;
    return s;
  }
  // Runs in the constructor's initialiser list, so a script that does not parse throws before the
  // job starts instead of passing as a fault-free run.
  static FaultScript Script(const std::string& text) {
    std::string error;
    auto script = FaultScript::Parse(text, &error);
    if (!script) throw std::invalid_argument("bad fault script '" + text + "': " + error);
    return *script;
  }

  RunResult Collect(JobOutcome outcome) {
    RunResult r;
    r.Outcome = outcome;
    r.Transfers = printer.Transfers();
    r.Commands = printer.Commands();
    // Only bands that were printed are kept, in the printer's order. Two runs can therefore be
    // compared by Printed even when one of them had to send a band again.
    for (const BandRecord& b : printer.Bands())
      if (b.Printed()) r.Printed.push_back({b.Digest, b.Columns, b.PassOpcode});
    r.Messages = panel.Messages();
    r.Positions = panel.Positions();
    r.Range = panel.Range();
    r.Finished = panel.FinishedCount();
    // Filled in the order of kAllFaultKinds, the order KindIndex looks up.
    for (size_t k = 0; k < kAllFaultKinds.size(); ++k)
      r.Fired[k] = printer.FaultsFired(kAllFaultKinds[k]);
    r.JobsEnded = printer.Parameters().JobsEnded;
    r.EndUs = clock.NowUs();
    return r;
  }

  // Members are built in the order they are declared, and later ones take references to earlier
  // ones: the printer needs the clock, the records need the panel and the settings folder, and the
  // workers need nearly all of them. Keep this order when adding a member.
  VirtualClock clock{kVirtualBudget};
  VirtualPrinter printer;
  ProgressPanel panel;
  TempDir settings;
  // The core's parts over this rig's printer: every run has a printer, a link and sequences of
  // its own.
  JobRecords records{panel, settings / "cylinder.ini"};
  std::atomic<bool> workerIdle{true};
  JobWorkers workers{records, printer, clock, panel, workerIdle};
  JobSequences& sequences = workers.Sequences;
};

}  // namespace

std::filesystem::path WriteJobFile(const std::filesystem::path& dir, const JobFileSpec& layout) {
  // Four full feeds and a third of one: 59 feed rows give 236 + 19 = 255 rows, and 29 give 116 + 9
  // = 125.
  const uint32_t rows = layout.FeedRows * 4 + layout.FeedRows / 3;
  PrnHeader header = EightPassHeader(400, rows);
  header.ImageMode = layout.ImageMode;
  header.PrintDirection = layout.Direction;
  PrnWriter w(header);
  for (uint32_t r = 0; r < rows; ++r) {
    if (r / layout.FeedRows == 1) continue;  // the blank band
    for (int plane = 0; plane < 6; ++plane) {
      // The factors move the ink with row and plane so that bands differ, and the remainders keep
      // it within 1600 dots and 400 bytes. The dot value runs from 1 to 3, never 0. Row 60, plane
      // 2 gets dot (660 + 194) % 1600 = 854 with value 1, and byte 302.
      w.SetDot(r, plane, (r * 11 + static_cast<uint32_t>(plane) * 97) % 1600, 1 + r % 3);
      w.PlaneByte(r, plane, (r * 5 + static_cast<uint32_t>(plane)) % 400) = 0x9C;
    }
  }
  const auto path = dir / (std::string(layout.Name) + ".prn");
  w.WriteTo(path);
  return path;
}

// A kind that is not in the list gives the list's size, which is past the end of RunResult::Fired.
size_t KindIndex(FaultKind kind) {
  return static_cast<size_t>(std::find(kAllFaultKinds.begin(), kAllFaultKinds.end(), kind) -
                             kAllFaultKinds.begin());
}

// Builds one script entry, with the count left out when it is 1: not-ready at event 7 for 60
// becomes "not-ready@7x60".
static std::string Item(FaultKind kind, uint64_t n, uint64_t k = 1) {
  std::string s = std::string(FaultKindName(kind)) + "@" + std::to_string(n);
  if (k != 1) s += "x" + std::to_string(k);
  return s;
}

// The script that puts `kind` on the spot that starts at transfer `anchor` of the fault-free
// log. A reopen only happens in a recovery, so reopen-fail comes with a failed chunk there.
std::string FaultScriptAt(FaultKind kind, const std::vector<TransferRecord>& log, size_t anchor,
                          uint64_t bulkOffset) {
  // Called only inside the chosen case, because EventNumberAt throws when the log has no such
  // event at or after the anchor.
  const auto at = [&](FaultEvent e) { return EventNumberAt(log, e, anchor); };
  switch (kind) {
    case FaultKind::BulkFail:
    case FaultKind::BulkTimeout:
    case FaultKind::BulkZero:
      return Item(kind, at(FaultEvent::BulkChunk) + bulkOffset);
    case FaultKind::CtrlTimeout:
      return Item(kind, at(FaultEvent::Command), 2);
    case FaultKind::StatusFail:
      return Item(kind, at(FaultEvent::StatusRead), 3);
    case FaultKind::ReopenFail:
      // The reopen is numbered 1 directly, not looked up: the fault-free log has no recovery and
      // so no reopen to anchor on. The bulk failure before it brings about the first one.
      return Item(FaultKind::BulkFail, at(FaultEvent::BulkChunk) + bulkOffset) + "," +
             Item(kind, 1, 3);
    // Longer than the 51 reads of a ready wait, so the link must resume the printer.
    case FaultKind::NotReady:
      return Item(kind, at(FaultEvent::PassCommand), 60);
    case FaultKind::NoPassAnswer:
      return Item(kind, at(FaultEvent::PassCommand), 2);
    case FaultKind::Abort:
      return Item(kind, at(FaultEvent::ReadyAnswer));
  }
  return "";
}

uint64_t RunResult::FiredTotal() const {
  uint64_t total = 0;
  for (const uint64_t f : Fired) total += f;
  return total;
}

// Setup failures throw rather than return an outcome, so a caller never mistakes a job that did
// not start for a result. The rig lives only for this call, and Collect copies out what the caller
// needs.
RunResult RunPrint(const std::filesystem::path& prn, const RunOptions& options) {
  Rig rig(options);
  const OpenFileResult opened = JudgeJobFile(prn, rig.records.File, rig.records.HeaderReader);
  if (!opened.Accepted()) throw std::invalid_argument("the test file was not accepted");

  // The preview gets a plan of its own, made from the same file, FeatherType and AddWhiteTimes
  // that the job receives below. With other values, the printed passes would be laid by a
  // different plan than the job's.
  std::optional<DotPreview> preview;
  if (options.Preview) {
    PrintPlan plan;
    if (const auto why =
            PlanPrint(prn, options.FeatherType, static_cast<uint32_t>(options.AddWhiteTimes), plan))
      throw std::invalid_argument("no print plan: " + *why);
    preview.emplace(std::move(plan));
    // The sink holds a reference to the local preview, so it is taken off after the job and before
    // the preview is moved into the result.
    rig.printer.SetBandSink(
        [&preview](const PrintedBand& band) {
          preview->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
        },
        true);
  }

  // The Print command's steps: the operator's values and the open job file; the job builds its
  // plan from them.
  OperatorValues values;
  values.FeatherType = options.FeatherType;
  values.AddWhiteTimes = options.AddWhiteTimes;
  rig.sequences.SetOperatorValues(values);
  if (!rig.records.File.Open(prn) || !rig.printer.Open(0))
    throw std::runtime_error("cannot start the job");
  rig.workerIdle = false;
  const JobOutcome outcome = rig.sequences.RunPrintJob();

  rig.printer.SetBandSink(nullptr, false);
  RunResult result = rig.Collect(outcome);
  result.Preview = std::move(preview);
  return result;
}

// Uses only the fault script, transfer log, progress callback and answer limit of the options.
// Preview stays empty.
RunResult RunNozzleCheck(const RunOptions& options) {
  Rig rig(options);
  if (!rig.printer.Open(0)) throw std::runtime_error("cannot open the virtual printer");
  rig.workerIdle = false;
  const JobOutcome outcome = rig.sequences.RunNozzleCheck();
  return rig.Collect(outcome);
}

// Counts matching events from the start of the log, not from `from`, because scripts number events
// over the whole run. With bulk transfers at 1, 2 and 4, a bulk event from 3 gives 3.
uint64_t EventNumberAt(const std::vector<TransferRecord>& log, FaultEvent event, size_t from) {
  uint64_t n = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    const TransferRecord& r = log[i];
    bool counts = false;
    switch (event) {
      case FaultEvent::BulkChunk:
        counts = r.Kind == TransferKind::Bulk;
        break;
      case FaultEvent::Command:
        counts = r.Kind == TransferKind::Command;
        break;
      case FaultEvent::StatusRead:
        counts = r.Kind == TransferKind::Status;
        break;
      case FaultEvent::Reopen:
        counts = r.Kind == TransferKind::Reopen;
        break;
      case FaultEvent::PassCommand:
        counts = IsPass(r);
        break;
      case FaultEvent::ReadyAnswer:
        counts = r.Kind == TransferKind::Status && r.Transferred == 1 && r.StatusByte == 0x55;
        break;
    }
    // Transfers that ended in NoDevice take no number.
    if (!counts || r.Status == UsbStatus::NoDevice) continue;
    ++n;
    if (i >= from) return n;
  }
  throw std::out_of_range("no such event after the anchor");
}

// For 0x05, bulk, bulk, pass, bulk, band 0 is at index 1 and band 1 at index 4: the second chunk
// is still inside band 0.
size_t BandAnchor(const std::vector<TransferRecord>& log, size_t band) {
  size_t seen = 0;
  bool inBand = false;
  for (size_t i = 0; i < log.size(); ++i) {
    if (IsPass(log[i]) || (log[i].Kind == TransferKind::Command && log[i].Opcode() == 0x05))
      inBand = false;
    if (log[i].Kind != TransferKind::Bulk) continue;
    // `seen` advances only on a band's first chunk, since the right side is not evaluated while
    // inBand is set.
    if (!inBand && seen++ == band) return i;
    inBand = true;
  }
  throw std::out_of_range("the job sent fewer bands");
}

// Finds the first 0x73, then walks back to the nearest 0x62 and over the unbroken run of status
// reads before it. With status reads at 10 and 11, 0x62 at 12 and 0x73 at 15, the anchor is 10.
// Both walks stop at index 0.
std::optional<size_t> SkipFeedAnchor(const std::vector<TransferRecord>& log) {
  const auto skip = std::find_if(log.begin(), log.end(), [](const TransferRecord& r) {
    return r.Kind == TransferKind::Command && r.Opcode() == 0x73;
  });
  if (skip == log.end()) return std::nullopt;
  size_t i = static_cast<size_t>(skip - log.begin());
  while (i > 0 && !(log[i].Kind == TransferKind::Command && log[i].Opcode() == 0x62)) --i;
  while (i > 0 && log[i - 1].Kind == TransferKind::Status) --i;
  return i;
}

// A sliding window whose start only moves forward, so one pass is enough; it relies on start times
// that never go back. Starts at 0, 400, 999 and 1000 µs give 3, because 0 and 1000 are a full
// millisecond apart. An empty log gives 0.
size_t MostTransfersInOneMs(const std::vector<TransferRecord>& log) {
  size_t most = 0;
  size_t first = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    while (log[i].StartUs - log[first].StartUs >= 1000) ++first;
    most = std::max(most, i - first + 1);
  }
  return most;
}

// Gaps run from start to start between neighbouring reopens, ignoring other transfers between
// them. Failures at 1000 and 4000 µs followed by a success at 9000 give 3000. A failed reopen with
// none after it adds no gap.
std::optional<int64_t> SmallestGapAfterFailedReopen(const std::vector<TransferRecord>& log) {
  int64_t smallest = INT64_MAX;
  bool lastFailed = false;
  int64_t failedAt = 0;
  for (const TransferRecord& r : log) {
    if (r.Kind != TransferKind::Reopen) continue;
    if (lastFailed) smallest = std::min(smallest, r.StartUs - failedAt);
    lastFailed = r.Status != UsbStatus::Ok;
    failedAt = r.StartUs;
  }
  if (smallest == INT64_MAX) return std::nullopt;
  return smallest;
}

}  // namespace halvex::test
