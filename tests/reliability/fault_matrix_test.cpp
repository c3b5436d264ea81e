// SPDX-License-Identifier: Apache-2.0
// Every fault kind of the virtual printer, at every spot of a job where the link's recovery
// differs: the first band (no ready wait before its pass), a middle band, the last main band, a
// tail band, the first blank-skip feed, and the nozzle check; in a unidirectional and a
// bidirectional job. A job with a fault must end as the same job without it ends: the same
// outcome, the same bands printed with the same pass commands, the same dots on the object.
// An abort ends the job early the way the sequence defines. No recovery may spin.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "link/printer_link.h"
#include "tests/reliability/job_rig.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

enum class Spot { FirstBand, MiddleBand, LastMainBand, TailBand, SkipFeed, NozzleCheck };

const char* SpotName(Spot s) {
  switch (s) {
    case Spot::FirstBand:
      return "FirstBand";
    case Spot::MiddleBand:
      return "MiddleBand";
    case Spot::LastMainBand:
      return "LastMainBand";
    case Spot::TailBand:
      return "TailBand";
    case Spot::SkipFeed:
      return "SkipFeed";
    case Spot::NozzleCheck:
      return "NozzleCheck";
  }
  return "?";
}

bool IsInterruptMessage(const std::string& m) {
  return m == kDataInterruptMessage || m == kQueryInterruptMessage || m == kCommandInterruptMessage;
}

// What every run must show, with or without faults: the job handed the front end back once,
// the printer saw the end of the job last, and no loop spun on the clock.
void ExpectOrderlyEnd(const RunResult& run, bool printJob) {
  EXPECT_EQ(run.Finished, 1);
  ASSERT_FALSE(run.Commands.empty());
  EXPECT_EQ(run.Commands.back().Opcode(), 0xAA);
  EXPECT_EQ(run.JobsEnded, 1u);
  if (printJob) {
    ASSERT_FALSE(run.Positions.empty());
    EXPECT_EQ(run.Positions.back(), 0u) << "the progress bar is reset at the end";
  }
  EXPECT_LE(MostTransfersInOneMs(run.Transfers), 8u) << "a recovery loop spins";
  for (const std::string& m : run.Messages) EXPECT_TRUE(IsInterruptMessage(m)) << m;
  EXPECT_EQ(run.Messages.size(), run.Fired[KindIndex(FaultKind::ReopenFail)])
      << "one message per failed reopen, none otherwise";
  if (const auto gap = SmallestGapAfterFailedReopen(run.Transfers)) {
    EXPECT_GE(*gap, int64_t{kReopenRetryMs} * 1000) << "a failing reopen is retried at once";
  }
}

struct MatrixCase {
  FaultKind Kind;
  Spot Where;
  const JobFileSpec* File;  // none for the nozzle check
};

std::string CaseName(const testing::TestParamInfo<MatrixCase>& info) {
  std::string kind(FaultKindName(info.param.Kind));
  std::replace(kind.begin(), kind.end(), '-', '_');
  return kind + "_" + SpotName(info.param.Where) +
         (info.param.File ? std::string("_") + info.param.File->Name : "");
}

std::vector<MatrixCase> AllCases() {
  std::vector<MatrixCase> cases;
  for (const FaultKind kind : kAllFaultKinds) {
    for (const JobFileSpec* file : {&kUnidirectional, &kBidirectional})
      for (const Spot s :
           {Spot::FirstBand, Spot::MiddleBand, Spot::LastMainBand, Spot::TailBand, Spot::SkipFeed})
        cases.push_back({kind, s, file});
    cases.push_back({kind, Spot::NozzleCheck, nullptr});
  }
  return cases;
}

class FaultMatrix : public testing::TestWithParam<MatrixCase> {};

TEST_P(FaultMatrix, EndsAsTheFaultFreeRunEnds) {
  const MatrixCase& c = GetParam();
  if (c.Where == Spot::NozzleCheck) {
    const RunResult clean = RunNozzleCheck({});
    // The check polls for the 0x50 of its pass command without a limit and never resends it,
    // but the printer shows 0x50 only while the band prints (550 ms): a lost 0x38, one whose
    // completion comes after the host's 1,500 ms, or status reads that fail until the band is
    // printed leave the check waiting for ever. With the command line's answer limit it ends
    // as a check on a printer that stopped answering, with its 0xAA.
    if (c.Kind == FaultKind::NoPassAnswer || c.Kind == FaultKind::CtrlTimeout ||
        c.Kind == FaultKind::StatusFail) {
      const std::string script =
          FaultScriptAt(c.Kind, clean.Transfers, BandAnchor(clean.Transfers, 0), 1);
      SCOPED_TRACE("faults: " + script);
      RunOptions options = WithFaults(script);
      options.AnswerLimitMs = 600'000;
      const RunResult faulted = RunNozzleCheck(options);
      EXPECT_GE(faulted.Fired[KindIndex(c.Kind)], 1u) << "the fault never happened";
      EXPECT_EQ(faulted.Outcome, JobOutcome::NoAnswer);
      EXPECT_EQ(faulted.Finished, 1);
      ASSERT_FALSE(faulted.Commands.empty());
      EXPECT_EQ(faulted.Commands.back().Opcode(), 0xAA);
      EXPECT_EQ(faulted.JobsEnded, 1u);
      EXPECT_LE(MostTransfersInOneMs(faulted.Transfers), 8u) << "a wait spins";
      EXPECT_GE(faulted.EndUs, 600'000'000) << "ended before the limit";
      return;
    }
    // The band is 3,600,000 bytes: put bulk faults on its second chunk, which the recovery
    // must resend from byte 0.
    const size_t anchor = c.Kind == FaultKind::Abort ? 0 : BandAnchor(clean.Transfers, 0);
    const std::string script = FaultScriptAt(c.Kind, clean.Transfers, anchor, 1);
    const RunResult faulted = RunNozzleCheck(WithFaults(script));
    SCOPED_TRACE("faults: " + script);
    EXPECT_GE(faulted.Fired[KindIndex(c.Kind)], 1u) << "the fault never happened";
    ExpectOrderlyEnd(faulted, false);
    EXPECT_EQ(faulted.Printed, clean.Printed);
    return;
  }

  TempDir dir;
  const auto prn = WriteJobFile(dir.Path(), *c.File);
  const RunResult clean = RunPrint(prn, {});
  ASSERT_EQ(clean.Outcome, JobOutcome::Completed);
  ASSERT_GT(clean.Printed.size(), c.File->TailBands + 3);
  ASSERT_EQ(clean.FiredTotal(), 0u);
  ExpectOrderlyEnd(clean, true);

  const size_t mainBands = clean.Printed.size() - c.File->TailBands;
  size_t anchor = 0;
  switch (c.Where) {
    case Spot::FirstBand:
      anchor = BandAnchor(clean.Transfers, 0);
      break;
    case Spot::MiddleBand:
      anchor = BandAnchor(clean.Transfers, mainBands / 2);
      break;
    case Spot::LastMainBand:
      anchor = BandAnchor(clean.Transfers, mainBands - 1);
      break;
    case Spot::TailBand:
      anchor = BandAnchor(clean.Transfers, mainBands + c.File->TailBands / 2);
      break;
    case Spot::SkipFeed: {
      const auto skip = SkipFeedAnchor(clean.Transfers);
      ASSERT_TRUE(skip) << "the test file has no blank-skip feed";
      anchor = *skip;
      break;
    }
    case Spot::NozzleCheck:
      break;
  }
  const std::string script = FaultScriptAt(c.Kind, clean.Transfers, anchor, 0);
  SCOPED_TRACE("faults: " + script);
  const RunResult faulted = RunPrint(prn, WithFaults(script));
  EXPECT_GE(faulted.Fired[KindIndex(c.Kind)], 1u) << "the fault never happened";
  ExpectOrderlyEnd(faulted, true);
  EXPECT_EQ(faulted.Range, clean.Range);

  if (c.Kind == FaultKind::Abort) {
    // The job stops printing at the abort, prints no tail band and still ends the job.
    EXPECT_EQ(faulted.Outcome, JobOutcome::PrinterAborted);
    ASSERT_LT(faulted.Printed.size(), clean.Printed.size());
    EXPECT_TRUE(std::equal(faulted.Printed.begin(), faulted.Printed.end(), clean.Printed.begin()))
        << "the bands before the abort differ";
    const auto firstAbort = std::find_if(
        faulted.Transfers.begin(), faulted.Transfers.end(), [](const TransferRecord& r) {
          return r.Kind == TransferKind::Status && r.Transferred == 1 && r.StatusByte == 0xF0;
        });
    ASSERT_NE(firstAbort, faulted.Transfers.end());
    EXPECT_TRUE(std::none_of(firstAbort, faulted.Transfers.end(), [](const TransferRecord& r) {
      return r.Kind == TransferKind::Command && FirmwareModel::IsPassOpcode(r.Opcode());
    })) << "a pass command was sent after the printer asked to stop";
    return;
  }

  EXPECT_EQ(faulted.Outcome, clean.Outcome);
  EXPECT_EQ(faulted.Printed, clean.Printed) << "other bands or pass commands were printed";
  ASSERT_TRUE(faulted.Preview && clean.Preview);
  EXPECT_TRUE(faulted.Preview->SameDots(*clean.Preview)) << "other dots were laid";
  EXPECT_EQ(faulted.Preview->Stats().DotsLaid, clean.Preview->Stats().DotsLaid);
  EXPECT_EQ(faulted.Preview->Stats().PassesUnplaced, 0u);
}

INSTANTIATE_TEST_SUITE_P(EveryKindEverySpot, FaultMatrix, testing::ValuesIn(AllCases()), CaseName);

// A printer that cannot be reopened for a long while: every attempt is told to the operator and
// the next one waits, so the clock moves on and the job resumes once the reopen succeeds.
TEST(ReopenThatKeepsFailing, WaitsBetweenAttemptsAndResumes) {
  TempDir dir;
  const auto prn = WriteJobFile(dir.Path(), kUnidirectional);
  const RunResult clean = RunPrint(prn, {});
  const uint64_t chunk =
      EventNumberAt(clean.Transfers, FaultEvent::BulkChunk, BandAnchor(clean.Transfers, 2));
  const RunResult faulted =
      RunPrint(prn, WithFaults("bulk-fail@" + std::to_string(chunk) + ",reopen-fail@1x40"));
  EXPECT_EQ(faulted.Fired[KindIndex(FaultKind::ReopenFail)], 40u);
  EXPECT_EQ(faulted.Messages.size(), 40u);
  ExpectOrderlyEnd(faulted, true);
  EXPECT_GE(faulted.EndUs - clean.EndUs, int64_t{40} * kReopenRetryMs * 1000);
  EXPECT_EQ(faulted.Printed, clean.Printed);
  ASSERT_TRUE(faulted.Preview && clean.Preview);
  EXPECT_TRUE(faulted.Preview->SameDots(*clean.Preview));
}

}  // namespace
}  // namespace halvex::test
