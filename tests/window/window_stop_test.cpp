// SPDX-License-Identifier: Apache-2.0
// Stop, the time left and the device list that follows the cable, from the window against the
// virtual printer: Stop is usable only while a worker runs and also while the worker's message
// is open; a stopped job ends with 0xAA and hands the window back; the bar shows the time left
// while a print runs; a printer plugged in or removed renews the list when idle, never during a
// job; closing during a job leaves the job in the history as interrupted.
#include <QProgressBar>
#include <QTimer>
#include <algorithm>

#include "history/job_history.h"
#include "link/device_scan.h"
#include "link/printer_link.h"
#include "tests/support/prn_writer.h"
#include "tests/window/window_fixture.h"

namespace halvex::test {
namespace {

constexpr uint32_t kRows = 2'880;

class StopWindowTest : public WindowTest {
 protected:
  explicit StopWindowTest(const char* faults = "")
      : WindowTest({}, *FaultScript::Parse(faults, nullptr)) {
    system_.SetHistoryPath(HistoryPath());
  }

  std::filesystem::path HistoryPath() const { return dir_ / "data" / "history.jsonl"; }
  std::vector<HistoryRecord> History() const {
    return HistoryFile(HistoryPath()).ReadLast(0).Records;
  }
  std::filesystem::path WriteFile() {
    PrnWriter writer(EightPassHeader(1'000, kRows));
    for (uint32_t row = 0; row < kRows; ++row) writer.FillPlaneRow(row, 2, 0x55);
    const std::filesystem::path path = dir_ / "job.prn";
    writer.WriteTo(path);
    return path;
  }
  void Start() {
    Window().OnInitDialog();
    Window().show();
  }
  QPushButton* Button(int id) { return Control<QPushButton>(id); }
  QProgressBar* Bar() { return Control<QProgressBar>(kIdProgress); }
  QComboBox* DeviceList() { return Control<QComboBox>(kIdDeviceList); }
  bool RunUntilHandedBack() {
    return RunUntil([&] { return system_.IsIdle() && Button(kIdPrint)->isEnabled(); });
  }
  size_t Opens() {
    const auto transfers = printer_.Transfers();
    return static_cast<size_t>(std::count_if(transfers.begin(), transfers.end(), [](const auto& t) {
      return t.Kind == TransferKind::Open;
    }));
  }
  void ExpectStoppedWithTheEnd() {
    EXPECT_EQ(system_.LastOutcome(), JobOutcome::Stopped);
    ASSERT_FALSE(printer_.Commands().empty());
    EXPECT_EQ(printer_.Commands().back().Opcode(), 0xAA) << "the printer got the end of the job";
    EXPECT_EQ(Bar()->value(), 0);
    EXPECT_FALSE(Button(kIdStop)->isEnabled());
    EXPECT_TRUE(Button(kIdNozzleCheck)->isEnabled());
    ASSERT_EQ(History().size(), 1u);
    EXPECT_EQ(History()[0].Result, HistoryResult::Stopped);
  }
};

TEST_F(StopWindowTest, StopStandsBesidePrintAndIsEnabledOnlyWhileAWorkerRuns) {
  Start();
  QPushButton* stop = Button(kIdStop);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
  EXPECT_EQ(stop->x(), Button(kIdPrint)->x()) << "under Print, in its column";
  EXPECT_GE(stop->y(), Button(kIdPrint)->geometry().bottom());
  EXPECT_FALSE(stop->isEnabled());

  Button(kIdNozzleCheck)->click();
  EXPECT_TRUE(stop->isEnabled());
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
}

class SilentPrinterWindowTest : public StopWindowTest {
 protected:
  SilentPrinterWindowTest() : StopWindowTest("silent@1") {}
};

TEST_F(SilentPrinterWindowTest, StopEndsAJobThatWouldWaitForEver) {
  Start();
  OpenFile(WriteFile());
  Button(kIdPrint)->click();
  ASSERT_FALSE(system_.IsIdle());
  Button(kIdStop)->click();
  EXPECT_FALSE(Button(kIdStop)->isEnabled()) << "once is enough";
  ASSERT_TRUE(RunUntilHandedBack());
  ExpectStoppedWithTheEnd();
}

TEST_F(SilentPrinterWindowTest, StopEndsANozzleCheckToo) {
  Start();
  Button(kIdNozzleCheck)->click();
  Button(kIdStop)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  ExpectStoppedWithTheEnd();
}

// The third band's send fails and so does the reopen: the worker waits on the data interrupt
// message, which stays open while the window stays usable. (The end's reopen then works, so the
// printer can take its 0xAA.)
class HeldMessageWindowTest : public StopWindowTest {
 protected:
  HeldMessageWindowTest() : StopWindowTest("bulk-fail@3,reopen-fail@1") {
    messages_.HoldWorkerBoxes = true;
  }
};

TEST_F(HeldMessageWindowTest, StopWhileTheWorkersMessageIsOpenClosesItAndEndsTheJob) {
  Start();
  OpenFile(WriteFile());
  QString barText;
  messages_.OnMessage = [&](const std::string&) {
    // The operator sees the box, reads the bar, and presses Stop on the window behind it.
    QTimer::singleShot(0, [&] {
      barText = Bar()->text();
      Button(kIdStop)->click();
    });
  };
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{std::string(kDataInterruptMessage)});
  EXPECT_EQ(messages_.ClosedByStop, 1) << "the stop closed the box";
  EXPECT_FALSE(messages_.BoxOpen());
  ExpectStoppedWithTheEnd();
  // The job waits on the box: the bar says so and names the printing file, instead of
  // counting down.
  EXPECT_TRUE(barText.contains(QStringLiteral("waiting for the printer"))) << barText.toStdString();
  EXPECT_TRUE(barText.contains(QStringLiteral("job.prn"))) << barText.toStdString();
  EXPECT_TRUE(barText.contains(QStringLiteral("%"))) << barText.toStdString();
  EXPECT_FALSE(Bar()->isTextVisible()) << "no text once the job is over";
}

TEST_F(HeldMessageWindowTest, ThePrinterComingAndGoingDuringAJobRenewsTheListOnlyAfterIt) {
  Start();
  OpenFile(WriteFile());
  size_t opensWhileHeld = 0;
  size_t opensBefore = 0;
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      opensBefore = Opens();
      printer_.SetConnected(false);
      printer_.SetConnected(true);
      // Let the queued news arrive while the job still runs.
      QApplication::processEvents();
      opensWhileHeld = Opens() - opensBefore;
      EXPECT_EQ(DeviceList()->count(), 1) << "the list is not touched during a job";
      Button(kIdStop)->click();
    });
  };
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(opensWhileHeld, 0u) << "no device scan while the worker owns the device";
  EXPECT_GT(Opens(), opensBefore) << "the scan came once the worker was done";
  EXPECT_EQ(DeviceList()->count(), 1);
}

// The close box while the worker waits on its message: "Stop and quit" closes the box, stops the
// job, lets its end steps run and then quits; the history says "stopped", not "interrupted".
TEST_F(HeldMessageWindowTest, StopAndQuitDuringAJobEndsItAndRecordsItStopped) {
  Start();
  OpenFile(WriteFile());
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] { Window().close(); });
  };
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntil([&] { return system_.IsIdle() && !Window().isVisible(); }));
  EXPECT_EQ(messages_.Questions.size(), 1u);
  EXPECT_EQ(endedAroundWorker_, 0);
  ExpectStoppedWithTheEnd();
  EXPECT_EQ(History()[0].BandsPrinted, 2u);
}

// "Cancel" keeps printing: the box stays, the job goes on once the operator closes it.
TEST_F(HeldMessageWindowTest, CancelAtTheCloseQuestionKeepsPrinting) {
  Start();
  OpenFile(WriteFile());
  messages_.AnswerStopAndQuit = false;
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      Window().close();
      messages_.CloseHeldBox();
    });
  };
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(messages_.Questions.size(), 1u);
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  ASSERT_EQ(History().size(), 1u);
  EXPECT_EQ(History()[0].Result, HistoryResult::Completed);
  EXPECT_EQ(printer_.Commands().back().Opcode(), 0xAA);
}

TEST_F(StopWindowTest, TheDeviceListFollowsTheCableWhileIdleWithoutAMessage) {
  Start();
  ASSERT_EQ(DeviceList()->count(), 1);
  printer_.SetConnected(false);
  ASSERT_TRUE(RunUntil([&] { return DeviceList()->count() == 0; }));
  EXPECT_FALSE(system_.Devices().LinkSpeedOk());
  printer_.SetConnected(true);
  ASSERT_TRUE(RunUntil([&] { return DeviceList()->count() == 1; }));
  EXPECT_EQ(DeviceList()->itemText(0), QStringLiteral("Virtual printer"));
  EXPECT_TRUE(system_.Devices().LinkSpeedOk());
  EXPECT_TRUE(messages_.Texts.empty()) << "a cable pulled while idle is no error";
}

}  // namespace
}  // namespace halvex::test
