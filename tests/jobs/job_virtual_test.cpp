// SPDX-License-Identifier: Apache-2.0
// What only the virtual printer can show: every transfer in order, status reads included.

#include <gtest/gtest.h>

#include <vector>

#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Runs jobs through the rig and then checks the virtual printer's transfer log, where the order of
// bulk data, status reads and commands is visible. The fixture writes and opens a file, a test
// prints it, and the log is read once the worker has ended. The rig is declared after the backend
// it refers to, so it is destroyed first.
class JobOnVirtualPrinter : public testing::Test {
 protected:
  std::filesystem::path Accept(const JobFileSpec& layout) {
    const auto path = dir_ / "job.prn";
    MakeJobFile(layout).WriteTo(path);
    EXPECT_TRUE(rig_.OpenFile(path));
    return path;
  }
  TempDir dir_;
  VirtualBackend backend_{""};
  JobRig rig_{backend_};
};

// Status reads between the end of each band's bulk data and its pass command.
std::vector<int> ReadsBeforeEachPass(const std::vector<TransferRecord>& transfers) {
  std::vector<int> reads;
  // -1 means no bulk data awaits a pass. Bulk, status, status, pass gives 2, and a pass without
  // new bulk data adds no entry.
  int sinceBulk = -1;
  for (const TransferRecord& t : transfers) {
    if (t.Kind == TransferKind::Bulk) sinceBulk = 0;
    if (t.Kind == TransferKind::Status && sinceBulk >= 0) ++sinceBulk;
    if (t.Kind == TransferKind::Command && FirmwareModel::IsPassOpcode(t.Opcode()) &&
        sinceBulk >= 0) {
      reads.push_back(sinceBulk);
      sinceBulk = -1;
    }
  }
  return reads;
}

TEST_F(JobOnVirtualPrinter, OnlyTheFirstHandOverGoesToItsPassWithoutAReadyWait) {
  const auto path = Accept({.RowCount = 59 * 2});
  ASSERT_EQ(rig_.Print(path), StartResult::Started);
  const std::vector<int> reads = ReadsBeforeEachPass(backend_.Printer().Transfers());
  ASSERT_EQ(reads.size(), 2u + 9u);
  EXPECT_EQ(reads[0], 0);
  for (size_t i = 1; i < reads.size(); ++i) EXPECT_GE(reads[i], 1) << "band " << i;
}

TEST_F(JobOnVirtualPrinter, ARefusedJobReadsNoStatusAndSendsNothing) {
  const auto path = Accept({.RowCount = 59});
  // Replaces the accepted file at the same path with rows ten times as wide, 3600 bytes against
  // 360. The job therefore still starts, and the refusal shows only in its outcome.
  MakeJobFile({.RowBytes = 3600, .RowCount = 59}).WriteTo(path);
  ASSERT_EQ(rig_.Print(path), StartResult::Started);
  EXPECT_EQ(rig_.system.LastOutcome(), JobOutcome::Refused);
  for (const TransferRecord& t : backend_.Printer().Transfers()) {
    EXPECT_EQ(t.Kind, TransferKind::Open) << "only the device scan touches the printer";
  }
}

}  // namespace
}  // namespace halvex::test
