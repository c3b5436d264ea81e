// SPDX-License-Identifier: Apache-2.0
// The operator's Print and Nozzle Check steps: their checks in order, their messages and what a
// refused command leaves behind, and the busy state while a worker runs.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/job_control.h"
#include "settings/geometry_fits.h"
#include "system/print_system.h"
#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Checks what the operator's Print and Nozzle Check steps return, show and leave behind, mostly on
// a virtual printer that the fixture connects to a JobRig. Accept writes and opens a file and
// clears the panel, so the messages a test reads afterwards come from the step under test.
// Refusals are judged by the result, the message and the absence of commands at the printer. The
// busy test uses a PrintSystem directly, with a panel that blocks the worker inside its first
// message until the test releases it.
class PrintSteps : public testing::Test {
 protected:
  std::filesystem::path Accept(const JobFileSpec& layout) {
    const auto path = dir_ / "job.prn";
    MakeJobFile(layout).WriteTo(path);
    EXPECT_TRUE(rig_.OpenFile(path));
    rig_.panel.Clear();
    return path;
  }
  std::vector<std::string> Messages() { return rig_.panel.Messages(); }

  TempDir dir_;
  // Must stay before rig_, which is constructed from it.
  VirtualBackend backend_{""};
  JobRig rig_{backend_};
};

TEST_F(PrintSteps, PrintWithoutAnAcceptedFileAsksForOne) {
  EXPECT_EQ(rig_.Print(""), StartResult::NoFile);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kOpenFileFirstMessage)}));
  // A path that no longer opens (the file was deleted after Open File) gives the same.
  EXPECT_EQ(rig_.Print(dir_ / "gone.prn"), StartResult::NoFile);
  EXPECT_TRUE(backend_.Commands().empty());
}

TEST_F(PrintSteps, AFileReplacedByANamedPipeAfterOpenFileIsRefusedWithoutWaiting) {
  const auto path = Accept({.RowCount = 59});
  std::filesystem::remove(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // A blocking open of a pipe without a writer never returns: the alarm ends such a test.
  ::alarm(10);
  // The result has to come back without any writer on the pipe, so the step may not wait in its
  // open call.
  EXPECT_EQ(rig_.Print(path), StartResult::NoFile);
  ::alarm(0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kOpenFileFirstMessage)}));
  EXPECT_EQ(rig_.file.OpenError(), "it is a named pipe (FIFO), not a regular file");
  EXPECT_FALSE(rig_.control->WorkerStarted());
  EXPECT_TRUE(backend_.Commands().empty());
}

// Only the step the job will use is checked: a 0 at position 6 refuses the print, a 0 at position
// 7 does not.
TEST_F(PrintSteps, AFeedStepOfZeroIsRefusedBeforeTheJob) {
  const auto path = Accept({.RowCount = 59});
  // FeatherType 0, single layer, 8 passes: position 6.
  rig_.system.Steps().Steps[6] = 0;
  EXPECT_EQ(rig_.Print(path), StartResult::BadValues);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "the feed step for \"8PASS KCMY/WW/VV Sharp edges stepping\" reads 0 from the "
            "settings; the cylinder would not advance");
  EXPECT_TRUE(backend_.Commands().empty()) << "nothing reaches the printer";
  EXPECT_FALSE(rig_.control->WorkerStarted());
  // A step the job does not use may read 0.
  rig_.panel.Clear();
  rig_.system.Steps().Steps[6] = 11448;
  rig_.system.Steps().Steps[7] = 0;
  EXPECT_EQ(rig_.Print(path), StartResult::Started);
  EXPECT_TRUE(rig_.control->WorkerStarted());
}

// Shows the order of the step: the UV LED interval is stored before the printer is looked for, so
// 42 stays even though the print is refused. The white count of 7 is not stored, because the step
// ends before the file is opened.
TEST_F(PrintSteps, PrintWithoutAPrinterStillTakesTheUvLedInterval) {
  const auto path = Accept({.RowCount = 59});
  backend_.Printer().SetConnected(false);
  EXPECT_EQ(rig_.Print(path, {.UvLedIntervalText = " 42 ", .AddWhiteTimesText = "7"}),
            StartResult::NoPrinter);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kConnectCableMessage)}));
  EXPECT_EQ(rig_.job.UvLedInterval, 42);
  EXPECT_EQ(rig_.job.AddWhiteTimes, 0) << "taken only after the file opened";
  EXPECT_EQ(rig_.NozzleCheck(), StartResult::NoPrinter);
}

// Builds its own backend and rig, because the speed is given to the virtual printer at
// construction. The device is found and named, yet both its link speed check and the nozzle check
// turn it down.
TEST_F(PrintSteps, AFullSpeedPrinterIsListedButCannotPrint) {
  VirtualPrinterSettings fullSpeed;
  fullSpeed.Speed = VirtualSpeed::Full;
  VirtualBackend slow("", fullSpeed);
  JobRig rig(slow);
  EXPECT_EQ(rig.NozzleCheck(), StartResult::NoPrinter);
  EXPECT_EQ(rig.system.Devices().DeviceNames(), (std::vector<std::string>{"Virtual printer"}));
  EXPECT_EQ(rig.system.Devices().LinkSpeedOk(), 0);
  EXPECT_EQ(rig.panel.Messages(), (std::vector<std::string>{std::string(kConnectCableMessage)}));
}

struct ValueCase {
  const char* Name;
  PrintRequest Request;
  uint8_t Mode;
  StartResult Result;
  const char* Message;  // start of the refusal, "" when started
};

// GoogleTest finds this by its name and argument types and uses it to show a failing case by name
// rather than as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << c.Name;
}

// PrintSteps already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PrintStepValues : public PrintSteps, public testing::WithParamInterface<ValueCase> {};

TEST_P(PrintStepValues, AreTakenOrRefusedBeforeTheJobStarts) {
  const ValueCase& c = GetParam();
  const auto path = Accept({.ImageMode = c.Mode, .RowCount = 29});
  EXPECT_EQ(rig_.Print(path, c.Request), c.Result);
  const auto messages = Messages();
  if (c.Result == StartResult::Started) {
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(rig_.control->LastOutcome(), JobOutcome::Completed);
  } else {
    ASSERT_EQ(messages.size(), 1u);
    // An empty Message matches any text, so the case that leaves it empty checks only that exactly
    // one message appeared.
    EXPECT_EQ(messages[0].rfind(c.Message, 0), 0u) << messages[0];
    EXPECT_TRUE(backend_.Commands().empty()) << "a refused Print sends nothing";
  }
  EXPECT_FALSE(rig_.file.IsOpen());
  EXPECT_TRUE(rig_.control->IsIdle());
}

// The braces hold the UV LED interval text, the white count text and the feather type index, then
// come the mode and the result. Empty text counts as 0, and " 12abc" and "+3" are accepted. 255 is
// the highest value taken: 256, 300 and -1 are refused, and so is 99999999999, which must not wrap
// round to a value in range.
INSTANTIATE_TEST_SUITE_P(
    Values, PrintStepValues,
    testing::Values(
        ValueCase{"EmptyEditsAreZero", {"", "", 0}, 1, StartResult::Started, ""},
        ValueCase{"DigitsThenText", {" 12abc", "+3", 0}, 2, StartResult::Started, ""},
        ValueCase{"Limits", {"255", "255", 0}, 1, StartResult::Started, ""},
        ValueCase{"UvLedIntervalAbove",
                  {"256", "0", 0},
                  1,
                  StartResult::BadValues,
                  "UV LED Interval must be"},
        ValueCase{"UvLedIntervalNegative",
                  {"-1", "0", 0},
                  1,
                  StartResult::BadValues,
                  "UV LED Interval must be"},
        ValueCase{"AddWhiteTimesAbove",
                  {"0", "300", 0},
                  2,
                  StartResult::BadValues,
                  "Add White Times must be"},
        ValueCase{"AddWhiteTimesPast32Bits",
                  {"0", "99999999999", 0},
                  2,
                  StartResult::BadValues,
                  "Add White Times must be"},
        ValueCase{
            "NoFeatherTypeSelectedPrintsSharpEdges", {"", "0", -1}, 8, StartResult::Started, ""},
        ValueCase{"SmoothFitsSingleLayer", {"", "0", 1}, 1, StartResult::Started, ""},
        ValueCase{"SmoothDoesNotFitTwoLayers", {"", "0", 1}, 8, StartResult::BadValues, ""}),
    [](const auto& row) { return std::string(row.param.Name); });

// Takes the expected text from GeometryFits itself, so rewording the message does not break the
// test. The probe repeats the job's pass count, mode and feather type, and its pass geometry is
// set before GeometryFits reads it.
TEST_F(PrintSteps, TheGeometryRefusalIsGeometryFitsMessage) {
  const auto path = Accept({.ImageMode = 5, .RowCount = 29});
  ASSERT_EQ(rig_.Print(path, {.FeatherTypeIndex = 2}), StartResult::BadValues);
  PrintJob probe;
  probe.PassCount = 8;
  probe.ImageMode = 5;
  probe.FeatherType = 2;
  StepTable steps;
  PassGeometry(probe, steps).SetPassGeometry();
  const std::optional<std::string> expected = GeometryFits(probe);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(Messages(), (std::vector<std::string>{*expected}));
}

// A panel whose first message holds the worker until the test lets it go.
class HoldingPanel : public RecordingPanel {
 public:
  // Records the text before blocking, so the test can already read the message while the worker is
  // held.
  void ShowMessage(const std::string& text) override {
    RecordingPanel::ShowMessage(text);
    std::unique_lock lock(mutex_);
    // Only the first message blocks. The busy refusals are shown from the test's own thread, which
    // would otherwise wait for a release that it has to give itself.
    if (held_++ > 0) return;
    holding_ = true;
    changed_.notify_all();
    // The wait gives up the mutex, so the test thread can enter the other methods meanwhile.
    // Because of the condition, a release given earlier is not missed.
    changed_.wait(lock, [this] { return released_; });
  }
  void WaitUntilHolding() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  // Signals both states, holding and released; each waiter checks its own flag after waking. The
  // flags and the counter below are touched only under mutex_.
  std::condition_variable changed_;
  int held_ = 0;
  bool holding_ = false;
  bool released_ = false;
};

TEST(PrintStepsWhileBusy, RefuseWithTheirOwnMessagesAndConnectDoesNothing) {
  TempDir dir;
  const auto path = dir / "job.prn";
  MakeJobFile({.RowCount = 59 * 2}).WriteTo(path);
  // The first band's send fails and so does the reopen: the data interrupt message holds the
  // worker, and the system is busy.
  VirtualBackend backend("bulk-fail@1,reopen-fail@1");
  // Declared before the system that uses it, so it is destroyed after it.
  HoldingPanel panel;
  PrintSystem system(backend.Port(), backend.LinkClock(), panel, dir / "cylinder.ini");
  system.LoadSettings();  // the default feed steps: a feed of 0 is refused
  ASSERT_TRUE(system.OpenJobFile(path).Accepted());
  ASSERT_EQ(system.Control().StartPrint({}, system.JobFilePath()), StartResult::Started);
  // Without this wait the checks below could run before the worker reaches its message, and the
  // number and order of messages would depend on timing.
  panel.WaitUntilHolding();

  EXPECT_FALSE(system.Control().IsIdle());
  EXPECT_EQ(system.Control().StartPrint({.UvLedIntervalText = "9"}, path), StartResult::Busy);
  EXPECT_EQ(system.Control().StartNozzleCheck(), StartResult::Busy);
  system.Control().Connect();
  EXPECT_FALSE(system.OpenJobFile(path).Opened) << "Open File leaves the running job alone";
  const auto messages = panel.Messages();
  // The first is the worker's data interrupt message, the other two are the busy refusals. Connect
  // and Open File added none.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], kPrintBusyMessage);
  EXPECT_EQ(messages[2], kNozzleCheckBusyMessage);

  panel.Release();
  // The outcome and the finish count are final only after the worker has ended, so it is awaited
  // before they are read.
  system.Control().WaitForWorker();
  EXPECT_TRUE(system.Control().IsIdle());
  // The failed send does not fail the job: after the message is released, it carries on to the
  // end.
  EXPECT_EQ(system.Control().LastOutcome(), JobOutcome::Completed);
  EXPECT_EQ(panel.FinishedCount(), 1);
  EXPECT_EQ(system.Job().UvLedInterval, 0) << "the busy Print did not touch the running job";
}

}  // namespace
}  // namespace halvex::test
