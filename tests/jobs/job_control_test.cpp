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
#include "settings/ini_file.h"
#include "settings/step_settings.h"
#include "system/print_system.h"
#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/job_plans.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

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
  // The settings file with the default steps but the given (position, value) ones, read again.
  void LoadSteps(std::initializer_list<std::pair<size_t, const char*>> changes) {
    IniEntries entries;
    for (const StepKey& key : kStepKeys) entries.emplace_back(key.Key, key.Default);
    for (const auto& [position, value] : changes) entries[position].second = value;
    ASSERT_TRUE(IniFile(dir_ / "cylinder.ini").WriteEntries(kStepSection, entries));
    rig_.system.LoadSettings();
  }

  TempDir dir_;
  VirtualBackend backend_{""};
  JobRig rig_{backend_, dir_ / "cylinder.ini"};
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
  EXPECT_EQ(rig_.Print(path), StartResult::NoFile);
  ::alarm(0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kOpenFileFirstMessage)}));
  EXPECT_EQ(rig_.system.JobFileError(), "it is a named pipe (FIFO), not a regular file");
  EXPECT_FALSE(rig_.system.WorkerStarted());
  EXPECT_TRUE(backend_.Commands().empty());
}

TEST_F(PrintSteps, AFeedStepOfZeroIsRefusedBeforeTheJob) {
  const auto path = Accept({.RowCount = 59});
  // FeatherType 0, single layer, 8 passes: position 6.
  LoadSteps({{6, "0"}});
  EXPECT_EQ(rig_.Print(path), StartResult::BadValues);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "the feed step for \"8PASS KCMY/WW/VV Sharp edges stepping\" reads 0 from " +
                (dir_ / "cylinder.ini").string() + "; the cylinder would not advance");
  EXPECT_TRUE(backend_.Commands().empty()) << "nothing reaches the printer";
  EXPECT_FALSE(rig_.system.WorkerStarted());
  // A step the job does not use may read 0.
  rig_.panel.Clear();
  LoadSteps({{6, "11448"}, {7, "0"}});
  EXPECT_EQ(rig_.Print(path), StartResult::Started);
  EXPECT_TRUE(rig_.system.WorkerStarted());
}

TEST_F(PrintSteps, PrintWithoutAPrinterStillTakesTheUvLedInterval) {
  const auto path = Accept({.RowCount = 59});
  backend_.Printer().SetConnected(false);
  EXPECT_EQ(rig_.Print(path, {.UvLedIntervalText = " 42 ", .AddWhiteTimesText = "7"}),
            StartResult::NoPrinter);
  EXPECT_EQ(Messages(), (std::vector<std::string>{std::string(kConnectCableMessage)}));
  // The refusal's record carries the values as typed; no job plan is built for it.
  const std::optional<HistoryRecord> record = rig_.system.LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Refused);
  EXPECT_EQ(record->Operator.UvLedInterval, 42);
  EXPECT_EQ(record->Operator.AddWhiteTimes, 7);
  EXPECT_EQ(rig_.job.UvLedInterval, 0);
  EXPECT_EQ(rig_.job.AddWhiteTimes, 0);
  EXPECT_EQ(rig_.NozzleCheck(), StartResult::NoPrinter);
}

TEST_F(PrintSteps, AFullSpeedPrinterIsListedButCannotPrint) {
  VirtualPrinterSettings fullSpeed;
  fullSpeed.Speed = VirtualSpeed::Full;
  VirtualBackend slow("", fullSpeed);
  JobRig rig(slow);
  EXPECT_EQ(rig.NozzleCheck(), StartResult::NoPrinter);
  EXPECT_EQ(rig.system.Devices().DeviceNames(), (std::vector<std::string>{"Virtual printer"}));
  EXPECT_FALSE(rig.system.Devices().LinkSpeedOk());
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
  const size_t descriptorsBefore = OpenFileDescriptors();
  EXPECT_EQ(rig_.Print(path, c.Request), c.Result);
  const auto messages = Messages();
  if (c.Result == StartResult::Started) {
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(rig_.system.LastOutcome(), JobOutcome::Completed);
  } else {
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.Message, 0), 0u) << messages[0];
    EXPECT_TRUE(backend_.Commands().empty()) << "a refused Print sends nothing";
  }
  EXPECT_EQ(OpenFileDescriptors(), descriptorsBefore) << "the job file is closed again";
  EXPECT_TRUE(rig_.system.IsIdle());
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

TEST_F(PrintSteps, TheGeometryRefusalIsGeometryFitsMessage) {
  const auto path = Accept({.ImageMode = 5, .RowCount = 29});
  ASSERT_EQ(rig_.Print(path, {.FeatherTypeIndex = 2}), StartResult::BadValues);
  const JobPlan probe = MakePlan({.ImageMode = 5}, {.FeatherType = 2});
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

// The switch goes on the wire at the job's set-up and decides the masks of every band: a job
// keeps the value it started with, and a flip while it runs reaches the next job.
TEST(PrintStepsWhileBusy, AFullChannelMaskFlippedDuringAJobReachesTheNextJob) {
  TempDir dir;
  const auto path = dir / "job.prn";
  MakeJobFile({.RowCount = 59 * 2}).WriteTo(path);
  VirtualBackend backend("bulk-fail@1,reopen-fail@1");
  HoldingPanel panel;
  PrintSystem system(backend.Port(), backend.LinkClock(), panel, dir / "cylinder.ini");
  system.LoadSettings();
  ASSERT_TRUE(system.OpenJobFile(path).Accepted());
  system.SetFullChannelMask(1);
  ASSERT_EQ(system.StartPrint({}, system.JobFilePath()), StartResult::Started);
  panel.WaitUntilHolding();
  system.SetFullChannelMask(0);
  panel.Release();
  system.WaitForWorker();
  EXPECT_EQ(system.Plan().FullChannelMask, 1);
  auto maskValues = [&] {
    std::vector<uint8_t> values;
    for (const CommandRecord& c : backend.Commands())
      if (c.Opcode() == op::SetFullChannelMask) values.push_back(c.Frame[2]);
    return values;
  };
  EXPECT_EQ(maskValues(), std::vector<uint8_t>{1});

  ASSERT_EQ(system.StartPrint({}, system.JobFilePath()), StartResult::Started);
  system.WaitForWorker();
  EXPECT_EQ(system.Plan().FullChannelMask, 0);
  EXPECT_EQ(maskValues(), (std::vector<uint8_t>{1, 0}));
}

TEST(PrintStepsWhileBusy, RefuseWithTheirOwnMessagesAndConnectDoesNothing) {
  TempDir dir;
  const auto path = dir / "job.prn";
  MakeJobFile({.RowCount = 59 * 2}).WriteTo(path);
  // The first band's send fails and so does the reopen: the data interrupt message holds the
  // worker, and the system is busy.
  VirtualBackend backend("bulk-fail@1,reopen-fail@1");
  HoldingPanel panel;
  PrintSystem system(backend.Port(), backend.LinkClock(), panel, dir / "cylinder.ini");
  system.LoadSettings();  // the default feed steps: a feed of 0 is refused
  ASSERT_TRUE(system.OpenJobFile(path).Accepted());
  ASSERT_EQ(system.StartPrint({}, system.JobFilePath()), StartResult::Started);
  panel.WaitUntilHolding();

  EXPECT_FALSE(system.IsIdle());
  EXPECT_EQ(system.StartPrint({.UvLedIntervalText = "9"}, path), StartResult::Busy);
  EXPECT_EQ(system.StartNozzleCheck(), StartResult::Busy);
  system.Connect();
  // Open File reads the next job's file beside the running one, which keeps its own.
  const auto next = dir / "next.prn";
  MakeJobFile({.RowCount = 59 * 5}).WriteTo(next);
  const OpenFileResult opened = system.OpenJobFile(next);
  EXPECT_TRUE(opened.Accepted());
  EXPECT_EQ(system.JobFilePath(), next) << "the next Print prints the file opened last";
  EXPECT_EQ(system.Plan().RowCount, 59u * 2) << "Open File leaves the running job alone";
  EXPECT_EQ(opened.Header.RowCount, 59u * 5);
  const auto messages = panel.Messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1], kPrintBusyMessage);
  EXPECT_EQ(messages[2], kNozzleCheckBusyMessage);

  panel.Release();
  system.WaitForWorker();
  EXPECT_TRUE(system.IsIdle());
  EXPECT_EQ(system.LastOutcome(), JobOutcome::Completed);
  EXPECT_EQ(panel.FinishedCount(), 1);
  EXPECT_EQ(system.Plan().UvLedInterval, 0) << "the busy Print did not touch the running job";
  EXPECT_EQ(system.Plan().RowCount, 59u * 2) << "the job ran on its own file to the end";
}

}  // namespace
}  // namespace halvex::test
