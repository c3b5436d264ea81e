// SPDX-License-Identifier: Apache-2.0
// The operator's stop of a whole print job or nozzle check, at each kind of wait the job can be
// held in and at a band boundary: the job ends within one poll interval plus its end steps,
// sends no band and no pass command after the stop, still gives the printer its 0xAA, leaves the
// system idle with the progress at 0, and its record in the history says "stopped".

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "link/printer_link.h"
#include "tests/jobs/job_system_rig.h"

namespace halvex {
namespace {

using test::JobSystemRig;

// The longest a wait may go on after a stop (one 300 ms poll interval, plus the command hold or
// status read it was in), then the end steps up to the 0xAA: the drain's three reads and pauses.
constexpr int64_t kStopBoundUs = (300 + 100 + 50 + 3 * 50) * 1000;

bool IsPassCommand(const TransferRecord& t) {
  return t.Kind == TransferKind::Command &&
         (t.Opcode() == 0x02 || t.Opcode() == 0x03 || t.Opcode() == 0x38);
}

// Twenty-four uniform bands with ink everywhere.
test::JobFileSpec UniformFile() {
  test::JobFileSpec layout;
  layout.RowCount = 59 * 24;
  return layout;
}

struct StopCase {
  const char* Name;
  const char* Faults;
  bool NozzleCheck;
  // Arms the stop: a moment on the clock, or a hook of the panel.
  std::function<void(JobSystemRig&)> Arm;
  // The printer still takes the 0xAA (false: it is unplugged and only the attempt is seen).
  bool PrinterGetsTheEnd = true;
};

void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.Name;
}

void StopAtSecond(JobSystemRig& rig, int64_t seconds) {
  rig.clock.StopAt(seconds * 1'000'000, rig.system->Stop());
}

class JobStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(JobStop, EndsSoonWithTheEndStepsAndIsRecordedAsStopped) {
  const StopCase& c = GetParam();
  JobSystemRig rig(c.Faults);
  c.Arm(rig);
  if (c.NozzleCheck) {
    ASSERT_EQ(rig.NozzleCheck(), StartResult::Started);
  } else {
    ASSERT_EQ(rig.Print(rig.OpenFile(UniformFile())), StartResult::Started);
  }
  ASSERT_TRUE(rig.StopRequestedUs()) << "the job ended before the stop: the case shows nothing";
  const int64_t stopUs = *rig.StopRequestedUs();

  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Stopped);
  EXPECT_TRUE(rig.system->IsIdle());
  EXPECT_EQ(rig.panel.FinishedCount(), 1);
  ASSERT_FALSE(rig.panel.Positions().empty());
  EXPECT_EQ(rig.panel.Positions().back(), 0u) << "the progress goes back to 0";

  // From the stop on: no band data, no pass command; the end's 0xAA soon after.
  std::optional<TransferRecord> end;
  for (const TransferRecord& t : rig.TransfersAfterStop()) {
    EXPECT_NE(t.Kind, TransferKind::Bulk) << "band data after the stop, at " << t.StartUs;
    EXPECT_FALSE(IsPassCommand(t)) << "a pass command after the stop, at " << t.StartUs;
    if (t.Kind == TransferKind::Command && t.Opcode() == 0xAA) end = t;
  }
  ASSERT_TRUE(end) << "no 0xAA after the stop";
  const int64_t latencyUs = end->StartUs - stopUs;
  EXPECT_LE(latencyUs, kStopBoundUs);
  std::printf("[ stop     ] %s: 0xAA %lld ms after the stop\n", c.Name,
              static_cast<long long>(latencyUs / 1000));
  if (c.PrinterGetsTheEnd) {
    EXPECT_EQ(end->Status, UsbStatus::Ok);
    ASSERT_FALSE(rig.printer->Commands().empty());
    EXPECT_EQ(rig.printer->Commands().back().Opcode(), 0xAA) << "the printer saw the end last";
  } else {
    EXPECT_EQ(end->Status, UsbStatus::NoDevice) << "tried, though the printer is gone";
  }

  const std::vector<HistoryRecord> history = rig.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Result, HistoryResult::Stopped);
  EXPECT_EQ(history[0].Kind, c.NozzleCheck ? kHistoryNozzleCheckKind : kHistoryPrintKind);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, JobStop,
    ::testing::Values(
        // A printer that never answers the job's first handshake.
        StopCase{"BeginJobNeverAnswered", "silent@1", false,
                 [](JobSystemRig& rig) { StopAtSecond(rig, 5); }},
        // Stuck busy from the second pass on: the third band's ready wait resumes for ever.
        StopCase{"StuckNotReady", "not-ready@2x1000000", false,
                 [](JobSystemRig& rig) { StopAtSecond(rig, 60); }},
        // The third band's send fails and the reopen keeps failing; the stop comes in the pause
        // after the fifth failed reopen (the end's reopen then finds the printer back).
        StopCase{"ReopenKeepsFailing", "bulk-fail@3,reopen-fail@1x5", false,
                 [](JobSystemRig& rig) {
                   rig.panel.OnMessage = [&rig](const std::string&) {
                     if (rig.panel.Messages().size() == 5)
                       rig.clock.StopAt(rig.clock.NowUs() + 500'000, rig.system->Stop());
                   };
                 }},
        // The stop at a band boundary: right after the third band moved the progress.
        StopCase{"AtABandBoundary", "", false,
                 [](JobSystemRig& rig) {
                   rig.panel.OnPosition = [&rig](uint32_t) {
                     if (rig.panel.Positions().size() == 4) rig.StopNow();  // range 0, 3 bands
                   };
                 }},
        // The cable pulled after the second band: the recovery tells the operator every second;
        // the stop at the third message. The end cannot reach the printer, and does not hang.
        StopCase{"PrinterGone", "", false,
                 [](JobSystemRig& rig) {
                   rig.panel.OnPosition = [&rig](uint32_t) {
                     if (rig.panel.Positions().size() == 3) rig.printer->SetConnected(false);
                   };
                   rig.panel.OnMessage = [&rig](const std::string&) {
                     if (rig.panel.Messages().size() == 3) rig.StopNow();
                   };
                 },
                 false},
        // The nozzle check: its first handshake, and its pass command lost for good.
        StopCase{"NozzleCheckBeginJobNeverAnswered", "silent@1", true,
                 [](JobSystemRig& rig) { StopAtSecond(rig, 2); }},
        StopCase{"NozzleCheckPassNeverAnswered", "no-pass-answer@1x1000000", true,
                 [](JobSystemRig& rig) { StopAtSecond(rig, 20); }}),
    [](const auto& row) { return std::string(row.param.Name); });

// A message the worker waits on, held open until the stop lets the worker go, as the window's
// relay does: the stop comes from the test's thread while the worker is held.
TEST(JobStopTest, AMessageBeingShownIsLetGoAndTheJobEnds) {
  JobSystemRig rig("bulk-fail@3,reopen-fail@1");
  std::mutex mutex;
  std::condition_variable changed;
  bool shown = false;
  StopRequest& stop = rig.system->Stop();
  const uint64_t listener = stop.Subscribe([&] {
    std::lock_guard lock(mutex);
    changed.notify_all();
  });
  rig.panel.OnMessage = [&](const std::string&) {
    std::unique_lock lock(mutex);
    shown = true;
    changed.notify_all();
    changed.wait(lock, [&] { return stop.Requested(); });
  };
  const std::filesystem::path file = rig.OpenFile(UniformFile());
  ASSERT_EQ(rig.system->StartPrint({}, file), StartResult::Started);
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return shown; });
  }
  rig.StopNow();
  rig.system->WaitForWorker();
  stop.Unsubscribe(listener);

  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Stopped);
  EXPECT_EQ(rig.panel.Messages(), std::vector<std::string>{std::string(kDataInterruptMessage)});
  int64_t endUs = -1;
  for (const TransferRecord& t : rig.TransfersAfterStop()) {
    EXPECT_NE(t.Kind, TransferKind::Bulk);
    if (t.Kind == TransferKind::Command && t.Opcode() == 0xAA && t.Status == UsbStatus::Ok)
      endUs = t.StartUs;
  }
  ASSERT_GE(endUs, 0) << "the printer got no 0xAA";
  EXPECT_LE(endUs - *rig.stopRequestedUs, kStopBoundUs);
  ASSERT_EQ(rig.History().size(), 1u);
  EXPECT_EQ(rig.History()[0].Result, HistoryResult::Stopped);
  EXPECT_EQ(rig.History()[0].Recoveries.FailedReopens, 1u);
}

TEST(JobStopTest, AStopAfterTheJobChangesNothingAndTheNextJobRunsWhole) {
  JobSystemRig rig;
  const std::filesystem::path file = rig.OpenFile(UniformFile());
  EXPECT_FALSE(rig.system->RequestStop()) << "nothing to stop while idle";
  rig.panel.OnPosition = [&rig](uint32_t) {
    if (rig.panel.Positions().size() == 3) rig.StopNow();
  };
  ASSERT_EQ(rig.Print(file), StartResult::Started);
  ASSERT_EQ(rig.system->LastOutcome(), JobOutcome::Stopped);
  const size_t bandsOfTheStoppedJob = rig.printer->Bands().size();

  rig.panel.OnPosition = nullptr;
  ASSERT_EQ(rig.Print(file), StartResult::Started);
  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Completed)
      << "the last job's stop does not stop the next";
  EXPECT_GT(rig.printer->Bands().size(), bandsOfTheStoppedJob + 24);
  const std::vector<HistoryRecord> history = rig.History();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Result, HistoryResult::Stopped);
  EXPECT_EQ(history[0].BandsPrinted, 2u);
  EXPECT_EQ(history[1].Result, HistoryResult::Completed);
}

}  // namespace
}  // namespace halvex
