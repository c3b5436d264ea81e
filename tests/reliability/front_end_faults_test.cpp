// SPDX-License-Identifier: Apache-2.0
// Every fault kind through the command line, as an operator without a printer would run it:
// `halvex-cli print --printer virtual --faults ...`. The exit status must be the fault-free
// run's (3 when the printer's abort ends the job), the preview picture of the dots the head laid
// must be the same picture, and the job's history record must show that the link recovered.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

#include "history/job_history.h"
#include "tests/cli/cli_runner.h"
#include "tests/reliability/job_rig.h"

namespace halvex::test {
namespace {

struct FrontEndCase {
  FaultKind Kind;
  // Whether the history must show a recovery: a failed status read that the next poll covers
  // needs none.
  bool Recovers;
};

class FrontEndFaults : public testing::TestWithParam<FrontEndCase> {};

uint64_t RecoveriesOf(const HistoryRecord& r) {
  return r.Recoveries.BandResends + r.Recoveries.ReadyResumes + r.Recoveries.PassResends +
         r.Recoveries.FailedReopens;
}

TEST_P(FrontEndFaults, SameExitStatusAndSamePicture) {
  TempDir dir;
  // The command line keeps its history in the user's data folder: this test's own.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1), 0);
  const auto prn = WriteJobFile(dir.Path(), kUnidirectional);
  const RunResult clean = RunPrint(prn, WithFaults("", false));
  const std::string script =
      FaultScriptAt(GetParam().Kind, clean.Transfers, BandAnchor(clean.Transfers, 2), 0);
  SCOPED_TRACE("faults: " + script);

  const auto cleanPng = dir / "clean.png";
  const auto faultedPng = dir / "faulted.png";
  const CliRun without = RunHalvexCli(
      dir, {"print", prn.string(), "--printer", "virtual", "--preview", cleanPng.string()});
  ASSERT_EQ(without.ExitCode, 0) << without.Err;
  const CliRun with = RunHalvexCli(dir, {"print", prn.string(), "--printer", "virtual", "--faults",
                                         script, "--preview", faultedPng.string()});
  const HistoryReadResult history = HistoryFile(DefaultHistoryPath()).ReadLast(1);
  ASSERT_EQ(history.Records.size(), 1u) << history.Error;
  const HistoryRecord& record = history.Records.back();

  if (GetParam().Kind == FaultKind::Abort) {
    EXPECT_EQ(with.ExitCode, 3) << with.Err;
    EXPECT_EQ(record.Result, HistoryResult::EndedByPrinter);
    return;
  }
  EXPECT_EQ(with.ExitCode, without.ExitCode) << with.Err;
  EXPECT_EQ(record.Result, HistoryResult::Completed);
  if (GetParam().Recovers) {
    EXPECT_GT(RecoveriesOf(record), 0u) << "the fault left no trace";
  }
  const std::string picture = ReadWholeFile(cleanPng);
  ASSERT_FALSE(picture.empty());
  EXPECT_TRUE(ReadWholeFile(faultedPng) == picture) << "the preview pictures differ";
}

std::string KindName(const testing::TestParamInfo<FrontEndCase>& param) {
  std::string name(FaultKindName(param.param.Kind));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FrontEndFaults,
                         testing::Values(FrontEndCase{FaultKind::BulkFail, true},
                                         FrontEndCase{FaultKind::BulkTimeout, true},
                                         FrontEndCase{FaultKind::BulkZero, true},
                                         FrontEndCase{FaultKind::CtrlTimeout, true},
                                         FrontEndCase{FaultKind::StatusFail, false},
                                         FrontEndCase{FaultKind::ReopenFail, true},
                                         FrontEndCase{FaultKind::NotReady, true},
                                         FrontEndCase{FaultKind::NoPassAnswer, true},
                                         FrontEndCase{FaultKind::Abort, false}),
                         KindName);

}  // namespace
}  // namespace halvex::test
