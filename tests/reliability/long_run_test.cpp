// SPDX-License-Identifier: Apache-2.0
// A job of 2,000 bands with a fault every third band, of every kind the job must ride through:
// it completes and the printer prints exactly the bands of the fault-free run, with the same pass
// commands, so the object carries the same dots.

#include <gtest/gtest.h>

#include "tests/reliability/job_rig.h"
#include "tests/reliability/long_run.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

TEST(LongRun, TwoThousandBandsWithAFaultEveryFewBandsPrintAsWithout) {
  TempDir dir;
  const auto prn = dir / "long.prn";
  WriteLongRunFile(prn, kLongRunBands);

  const RunResult clean = RunPrint(prn, WithFaults("", false));
  ASSERT_EQ(clean.Outcome, JobOutcome::Completed);
  ASSERT_GE(clean.Printed.size(), kLongRunBands);
  ASSERT_EQ(clean.FiredTotal(), 0u);

  const std::string script = LongRunFaults(clean.Transfers, kLongRunBands);
  const RunResult faulted = RunPrint(prn, WithFaults(script, false));
  EXPECT_EQ(faulted.Outcome, JobOutcome::Completed);
  EXPECT_EQ(faulted.Finished, 1);
  EXPECT_EQ(faulted.JobsEnded, 1u);
  // The band bytes' digests, columns and pass commands: the same bands, printed the same way.
  EXPECT_TRUE(faulted.Printed == clean.Printed)
      << faulted.Printed.size() << " bands printed, " << clean.Printed.size() << " without faults";
  EXPECT_GE(faulted.FiredTotal(), kLongRunBands / kLongRunFaultEvery);
  for (size_t k = 0; k < kAllFaultKinds.size(); ++k) {
    if (kAllFaultKinds[k] == FaultKind::Abort) continue;
    EXPECT_GE(faulted.Fired[k], 1u) << FaultKindName(kAllFaultKinds[k]) << " never fired";
  }
  EXPECT_LE(MostTransfersInOneMs(faulted.Transfers), 8u);
}

}  // namespace
}  // namespace halvex::test
