// SPDX-License-Identifier: Apache-2.0
// Fuzzes the link's recovery: a fuzzed fault script (when it parses and stays small) is laid on
// a short print job, unidirectional or bidirectional, on the virtual printer. Whatever the
// faults, the job must end as the same job without faults ends: completed with the same bands,
// pass commands and dots, or, when the printer's abort fired, stopped early with the bands before
// the abort unchanged. It must always end the job with 0xAA, hand back once, tell the operator
// only of failed reopens, and never spin on the clock. The link's answer limit is on, as the
// command line has it: it must never cut a job that rides through its faults, and a printer
// that falls silent (silent@N) must end the job through it, with the bands before unchanged.
//
// The first input byte picks the job (even: one-way, odd: both ways); the rest is the script.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "link/printer_link.h"
#include "sim/fault_script.h"
#include "tests/reliability/job_rig.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace halvex;
using namespace halvex::test;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fault_job_fuzzer: %s\n", what);
  std::abort();
}

// Two main bands with ink, a blank band, one more with ink (a skip feed), then the tail bands.
struct Reference {
  explicit Reference(uint8_t direction) {
    PrnHeader header = EightPassHeader(355, 59 * 3 + 20);
    header.PrintDirection = direction;
    PrnWriter w(header);
    for (uint32_t r = 0; r < header.RowCount; ++r) {
      if (r / 59 == 1) continue;
      for (int plane = 0; plane < 6; ++plane) w.SetDot(r, plane, (r * 7 + plane * 31) % 1420, 3);
    }
    path = dir / "job.prn";
    w.WriteTo(path);
    clean = RunPrint(path, WithFaults(""));
    if (clean.Outcome != JobOutcome::Completed) Fail("the fault-free job did not complete");
  }
  TempDir dir;
  std::filesystem::path path;
  RunResult clean;
};

// The command line's default. Far above what the small scripts hold a job for (64 failed reopens
// are 64 s), so only a silent printer reaches it.
constexpr int64_t kAnswerLimitMs = 600'000;

bool StartsWith(const std::string& text, std::string_view start) {
  return text.compare(0, start.size(), start) == 0;
}

bool SameStart(const RunResult& run, const RunResult& clean) {
  return run.Printed.size() <= clean.Printed.size() &&
         std::equal(run.Printed.begin(), run.Printed.end(), clean.Printed.begin());
}

bool Small(const FaultScript& script) {
  if (script.Items().size() > 6) return false;
  if (script.SilentFrom() && *script.SilentFrom() > 400) return false;
  return std::all_of(script.Items().begin(), script.Items().end(),
                     [](const FaultItem& item) { return item.First <= 400 && item.Count <= 64; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string error;
  const auto script = FaultScript::Parse(text, &error);
  if (!script || !Small(*script)) return 0;

  static Reference oneWay(0);
  static Reference bothWays(1);
  const Reference& ref = data[0] % 2 ? bothWays : oneWay;
  RunOptions options = WithFaults(text);
  options.AnswerLimitMs = kAnswerLimitMs;
  const RunResult run = RunPrint(ref.path, options);

  if (run.Finished != 1) Fail("the job did not hand back exactly once");
  if (run.Commands.empty() || run.Commands.back().Opcode() != 0xAA || run.JobsEnded != 1)
    Fail("the job did not end with 0xAA");
  if (run.Positions.empty() || run.Positions.back() != 0) Fail("the progress bar was not reset");
  if (MostTransfersInOneMs(run.Transfers) > 8) Fail("a recovery loop spins");
  if (const auto gap = SmallestGapAfterFailedReopen(run.Transfers);
      gap && *gap < int64_t{kReopenRetryMs} * 1000)
    Fail("a failed reopen was retried at once");
  size_t interrupts = 0;
  for (const std::string& m : run.Messages) {
    if (m == kDataInterruptMessage || m == kQueryInterruptMessage ||
        m == kCommandInterruptMessage) {
      ++interrupts;
    } else if (run.Outcome != JobOutcome::NoAnswer ||
               !StartsWith(m, "The printer stopped answering")) {
      Fail("a message other than an interrupt message");
    }
  }
  if (interrupts != run.Fired[KindIndex(FaultKind::ReopenFail)])
    Fail("not one message per failed reopen");

  if (run.Outcome == JobOutcome::NoAnswer) {
    if (!script->SilentFrom()) Fail("the answer limit cut a job whose printer kept answering");
    if (!SameStart(run, ref.clean)) Fail("the bands before the silence differ");
    return 0;
  }

  if (run.Fired[KindIndex(FaultKind::Abort)] > 0) {
    if (run.Outcome != JobOutcome::PrinterAborted) Fail("an abort did not stop the job");
    if (!SameStart(run, ref.clean))
      Fail("the bands before an abort differ from the fault-free run");
    return 0;
  }
  if (run.Outcome != JobOutcome::Completed) Fail("a job without an abort did not complete");
  if (!(run.Printed == ref.clean.Printed)) Fail("other bands or pass commands were printed");
  if (!run.Preview->SameDots(*ref.clean.Preview)) Fail("other dots were laid");
  return 0;
}
