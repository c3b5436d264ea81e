// SPDX-License-Identifier: Apache-2.0
// Every fault the virtual printer can play, apart from the printer's own abort, must leave the
// printed result untouched: the dots the head laid are those of the fault-free run.

#include <gtest/gtest.h>

#include <string>

#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Prints one job file without faults, then prints the same file again under each fault script and
// compares the two previews. SetUpTestSuite writes the file before it builds the shared fault-free
// Run, because Run's constructor already opens, previews and prints it. Each test builds its own
// Run, so a fault script acts on a fresh backend and the shared one is only read.
struct FaultCase {
  const char* Name;
  const char* Script;
  FaultKind Kind;  // the kind that must have fired
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.Script;
}

class FaultsLeaveThePrintAlone : public testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    path_ = new std::filesystem::path(*dir_ / "job.prn");
    // 59 * 4 + 30 = 266 rows give four full bands of 59 rows and a fifth holding 30; direction 1
    // alternates forward and return passes.
    MakeJobFile({.PrintDirection = 1, .RowCount = 59 * 4 + 30, .Seed = 11}).WriteTo(*path_);
    clean_ = new Run("");
  }
  static void TearDownTestSuite() {
    delete clean_;
    delete path_;
    delete dir_;
  }

  struct Run {
    explicit Run(const std::string& script) : backend(script), rig(backend) {
      EXPECT_TRUE(rig.OpenFile(*path_));
      rig.AttachPreview(*path_);
      EXPECT_EQ(rig.Print(*path_), StartResult::Started);
    }
    // Declared before the rig, which is built on it, so it is constructed first and destroyed
    // last.
    VirtualBackend backend;
    JobRig rig;
  };

  static TempDir* dir_;
  static std::filesystem::path* path_;
  static Run* clean_;
};

TempDir* FaultsLeaveThePrintAlone::dir_ = nullptr;
std::filesystem::path* FaultsLeaveThePrintAlone::path_ = nullptr;
FaultsLeaveThePrintAlone::Run* FaultsLeaveThePrintAlone::clean_ = nullptr;

TEST_P(FaultsLeaveThePrintAlone, SameDotsAsTheFaultFreeRun) {
  const FaultCase& c = GetParam();
  ASSERT_EQ(clean_->rig.system.LastOutcome(), JobOutcome::Completed);
  // Without ink in the reference, two blank previews would compare equal and prove nothing.
  ASSERT_GT(clean_->rig.Preview().Stats().DotsLaid, 0u);

  Run faulty(c.Script);
  // A script whose trigger is never reached would otherwise pass as a second fault-free run.
  EXPECT_GT(faulty.backend.Printer().FaultsFired(c.Kind), 0u) << "the fault never happened";
  EXPECT_EQ(faulty.rig.system.LastOutcome(), JobOutcome::Completed);
  EXPECT_TRUE(faulty.rig.Preview().SameDots(clean_->rig.Preview()));
  EXPECT_EQ(faulty.rig.Preview().Stats().PassesPlaced, clean_->rig.Preview().Stats().PassesPlaced);
  EXPECT_EQ(faulty.rig.Preview().Stats().PassesUnplaced, 0u);
  EXPECT_EQ(faulty.rig.Preview().Stats().StrayDots, 0u);
  EXPECT_EQ(faulty.backend.Commands().back().Opcode(), 0xAA);
}

// ReopenFail also scripts a bulk failure, since a reopen follows a failed send. Name becomes part
// of the test name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FaultsLeaveThePrintAlone,
    testing::Values(FaultCase{"BulkFail", "bulk-fail@2", FaultKind::BulkFail},
                    FaultCase{"BulkTimeout", "bulk-timeout@3", FaultKind::BulkTimeout},
                    FaultCase{"BulkZero", "bulk-zero@2", FaultKind::BulkZero},
                    FaultCase{"CtrlTimeout", "ctrl-timeout@20x3", FaultKind::CtrlTimeout},
                    FaultCase{"StatusFail", "status-fail@30x4", FaultKind::StatusFail},
                    FaultCase{"ReopenFail", "bulk-fail@2,reopen-fail@1x2", FaultKind::ReopenFail},
                    FaultCase{"NotReady", "not-ready@2x60", FaultKind::NotReady},
                    FaultCase{"NoPassAnswer", "no-pass-answer@3x2", FaultKind::NoPassAnswer}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex::test
