// SPDX-License-Identifier: Apache-2.0
// The operator's commands from the window against the virtual printer: start with and without
// a printer, Print and Nozzle Check with their refusals, a whole print with the buttons and the
// bar, Connect and Open File while a job runs.
#include <QSignalSpy>
#include <algorithm>

#include "jobs/job_control.h"
#include "link/device_scan.h"
#include "tests/support/prn_writer.h"
#include "tests/window/window_fixture.h"

namespace halvex::test {
namespace {

// Both the header and the fill loop in WriteFile use this count, so the rows written stay inside
// the image the header declares.
constexpr uint32_t kRows = 2'880;

// A test acts on the widgets through their control ids, then reads the result from three sides:
// messages_ for what the operator was told, system_ for the job and its plan, printer_ for what
// reached the device. A change to the printer that the start has to see must come before Start.
class FlowTest : public WindowTest {
 protected:
  using WindowTest::WindowTest;

  // The vertical resolution decides whether the window takes the file: 1440 gives the 8 passes it
  // prints, 720 gives 4 passes and a refusal. The rest of the header is the same in both cases.
  std::filesystem::path WriteFile(const char* name, uint32_t yResolution = 1440) {
    PrnHeader header = EightPassHeader(1'000, kRows);
    header.YResolution = yResolution;
    const std::filesystem::path path = dir_ / name;
    PrnWriter writer(header);
    // One row in seven gets data, 0, 7, 14 and so on up to 2,877, so the job has content along its
    // whole length without a call for each row.
    for (uint32_t row = 0; row < kRows; row += 7) writer.FillPlaneRow(row, 2, 0x55);
    writer.WriteTo(path);
    return path;
  }

  // OnInitDialog is called by hand and before show, so the device list and any start-up message
  // are there before the window appears.
  void Start() {
    Window().OnInitDialog();
    Window().show();
  }
  QPushButton* Button(int id) { return Control<QPushButton>(id); }
  QComboBox* DeviceList() { return Control<QComboBox>(kIdDeviceList); }
  // An empty string stands for "no message yet". It keeps back() off an empty list, and a
  // comparison with an expected text then fails normally.
  std::string LastMessage() { return messages_.Texts.empty() ? "" : messages_.Texts.back(); }
  bool ButtonsEnabled() {
    return Button(kIdPrint)->isEnabled() && Button(kIdNozzleCheck)->isEnabled();
  }
  // Not the negation of ButtonsEnabled: with one button enabled and the other grey both helpers
  // return false, so a half-done change fails whichever check is used.
  bool ButtonsGreyed() {
    return !Button(kIdPrint)->isEnabled() && !Button(kIdNozzleCheck)->isEnabled();
  }
  // The job has ended and the window has taken the hand-back.
  bool RunUntilHandedBack() {
    // Idle alone is not enough, because the worker can be done before the window's loop has
    // enabled the buttons again. A click on a button that is still grey would do nothing.
    return RunUntil([&] { return system_.IsIdle() && ButtonsEnabled(); });
  }
  // Counts the opens the printer has recorded so far, so a test compares the number before and
  // after a step. The list is taken once, so begin and end belong to the same container.
  size_t Opens() {
    const auto transfers = printer_.Transfers();
    return static_cast<size_t>(std::count_if(transfers.begin(), transfers.end(), [](const auto& t) {
      return t.Kind == TransferKind::Open;
    }));
  }
};

TEST_F(FlowTest, StartWithThePrinterListsItSelectedAndKeepsTheSpeedHidden) {
  Start();
  EXPECT_TRUE(messages_.Texts.empty());
  ASSERT_EQ(DeviceList()->count(), 1);
  EXPECT_EQ(DeviceList()->itemText(0), QStringLiteral("Virtual printer"));
  EXPECT_EQ(DeviceList()->currentIndex(), 0);
  EXPECT_TRUE(system_.Devices().LinkSpeedOk());
  EXPECT_EQ(Text(kIdSpeedText), QStringLiteral("USB High speed device."));
  EXPECT_FALSE(Edit(kIdSpeedText)->isVisible());
  // The speed text has its own hidden field. This loop makes sure that the same words do not turn
  // up in another edit that the operator can see.
  for (QLineEdit* edit : Window().findChildren<QLineEdit*>()) {
    if (edit->isVisible()) {
      EXPECT_NE(edit->text(), Text(kIdSpeedText)) << edit->objectName().toStdString();
    }
  }
  EXPECT_EQ(Text(kIdAddWhiteTimes), QStringLiteral("0"));
  EXPECT_EQ(Control<QComboBox>(kIdFeatherType)->currentText(), QStringLiteral("Sharp edges"));
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(FlowTest, StartWithoutAPrinterSaysSoOnceAndStaysUsable) {
  printer_.SetConnected(false);
  Start();
  // The whole list is compared, not just the last text, so a second message at start fails as
  // well.
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{std::string(kNoDeviceMessage)});
  EXPECT_EQ(DeviceList()->count(), 0);
  EXPECT_FALSE(system_.Devices().LinkSpeedOk());
  EXPECT_TRUE(ButtonsEnabled());
  // Open File works without a printer.
  OpenFile(WriteFile("job.prn"));
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("8  pass"));
  // Still the one message from the start, so opening the file added none.
  EXPECT_EQ(messages_.Texts.size(), 1u);
}

TEST_F(FlowTest, PrintRightAfterStart) {
  Start();
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kOpenFileFirstMessage);
  EXPECT_TRUE(system_.IsIdle());

  // There is still no file, yet the answer changes to the cable message: the connection is checked
  // ahead of the file.
  printer_.SetConnected(false);
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kConnectCableMessage);
  EXPECT_EQ(DeviceList()->count(), 0) << "the refused Print renewed the list";
  EXPECT_TRUE(ButtonsEnabled());
}

TEST_F(FlowTest, RejectedFourPassFileLeavesNothingToPrint) {
  Start();
  OpenFile(WriteFile("four.prn", 720));
  EXPECT_EQ(LastMessage(), "Rotory print only supply 8PASS");
  EXPECT_TRUE(Text(kIdFilePath).isEmpty());
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("4  pass"));
  // The refusal emptied the path field, so Print answers as if no file had been chosen, although
  // the pass text still describes the refused file.
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kOpenFileFirstMessage);
}

TEST_F(FlowTest, FileDeletedAfterOpenFile) {
  Start();
  const auto path = WriteFile("job.prn");
  OpenFile(path);
  ASSERT_TRUE(messages_.Texts.empty());
  // The file was accepted and its path is still in the field, so Print has to look at the disk
  // again and not rely on the earlier check.
  std::filesystem::remove(path);
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kOpenFileFirstMessage);
  EXPECT_TRUE(system_.IsIdle());
}

TEST_F(FlowTest, ValuesAreReadFromTheEditsAndOutOfRangeOnesRefused) {
  Start();
  OpenFile(WriteFile("job.prn"));
  // setText gets a value in that typing would not: DigitsFieldTest shows that typed "300" ends as
  // "30". This way the range check at Print is reached.
  Edit(kIdUvLedInterval)->setText(QStringLiteral("300"));
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kUvLedIntervalRangeMessage);
  EXPECT_TRUE(ButtonsEnabled());

  // Leading blanks are skipped and reading stops at the first character that is not a digit, so "
  // 12 s" gives 12. "abc" has no digits and gives 0, which is in range, so the job runs.
  Edit(kIdUvLedInterval)->setText(QStringLiteral("  12 s"));
  Edit(kIdAddWhiteTimes)->setText(QStringLiteral("abc"));
  Button(kIdPrint)->click();
  // The job's plan, which the worker builds as it starts, holds the values taken.
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(system_.Plan().UvLedInterval, 12);
  EXPECT_EQ(system_.Plan().AddWhiteTimes, 0);
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
}

TEST_F(FlowTest, TextTypedIntoTheFeatherTypeListPrintsWithTheFirstOne) {
  Start();
  OpenFile(WriteFile("job.prn"));
  // setEditText changes the text without selecting an entry, and the plan is then expected to hold
  // type 0.
  Control<QComboBox>(kIdFeatherType)->setEditText(QStringLiteral("Gaussian"));
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(system_.Plan().FeatherType, 0);
}

// A failed bulk send whose first reopen fails too: the worker is held at the data interrupt
// message until the window's loop runs, so the test acts on the window while the job surely runs.
class HeldJobTest : public FlowTest {
 protected:
  // The printer settings stay at their defaults, so the two scripted failures are what sets this
  // fixture apart from FlowTest.
  HeldJobTest() : FlowTest({}, *FaultScript::Parse("bulk-fail@1,reopen-fail@1", nullptr)) {}
};

TEST_F(HeldJobTest, WholePrintGreysTheButtonsMovesTheBarAndHandsBack) {
  Start();
  OpenFile(WriteFile("job.prn"));
  // The spy is connected before the click so that the first movement of the bar is recorded too.
  QSignalSpy bar(Control<QProgressBar>(kIdProgress), &QProgressBar::valueChanged);

  Button(kIdPrint)->click();
  EXPECT_TRUE(ButtonsGreyed()) << "both at once, before the window's loop runs again";
  EXPECT_FALSE(system_.IsIdle());

  // Connect during the job does nothing: no scan, no message, the list as it was.
  const size_t messagesBefore = messages_.Texts.size();
  const size_t opensBefore = Opens();
  // A scan would have to open the device, so an unchanged open count shows that none took place.
  Button(kIdConnect)->click();
  EXPECT_EQ(Opens(), opensBefore);
  EXPECT_EQ(messages_.Texts.size(), messagesBefore);
  EXPECT_EQ(DeviceList()->count(), 1);

  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  std::vector<int> values;
  for (const auto& call : bar) values.push_back(call.at(0).toInt());
  // valueChanged is sent when the value differs from the one before, so the last 0 also proves
  // that the bar had moved away from 0.
  ASSERT_GE(values.size(), 3u);
  EXPECT_EQ(*std::max_element(values.begin(), values.end()),
            Control<QProgressBar>(kIdProgress)->maximum());
  EXPECT_EQ(values.back(), 0) << "the bar is back at 0 at the end";
  EXPECT_EQ(messages_.Texts.size(), messagesBefore + 1) << "the held message was shown";
}

TEST_F(HeldJobTest, OpenFileDuringAJobLeavesTheJobItsFile) {
  Start();
  const auto printed = WriteFile("job.prn");
  OpenFile(printed);
  Button(kIdPrint)->click();
  ASSERT_FALSE(system_.IsIdle());

  // The window's texts and the job's plan are separate. The texts switch to the refused four-pass
  // file at once, while the running job keeps its 8 passes.
  OpenFile(WriteFile("four.prn", 720));
  EXPECT_EQ(LastMessage(), "Rotory print only supply 8PASS");
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("4  pass"));
  EXPECT_TRUE(Text(kIdFilePath).isEmpty());
  EXPECT_EQ(system_.Plan().PassCount, 8) << "the job's plan was not touched";

  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  // The next Print takes what 1012 holds: nothing, since the new file was refused.
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kOpenFileFirstMessage);
}

TEST_F(HeldJobTest, ClosingDuringAJobAsksAndStopAndQuitEndsTheJobBeforeQuitting) {
  Start();
  OpenFile(WriteFile("job.prn"));
  Button(kIdPrint)->click();
  ASSERT_FALSE(system_.IsIdle());
  // close() returns with the window still up: the question is answered, the job is told to stop,
  // and the window hides itself later from its own loop.
  Window().close();
  EXPECT_EQ(messages_.Questions, std::vector<std::string>{kStopAndQuitQuestion});
  EXPECT_TRUE(Window().isVisible()) << "the window waits for the job's end steps";
  ASSERT_TRUE(RunUntil([&] { return !Window().isVisible(); }));
  // Checked as soon as the window is gone, which pins the order: the job ends first, then the
  // window closes.
  EXPECT_TRUE(system_.IsIdle());
  EXPECT_EQ(endedAroundWorker_, 0) << "the end steps came within the bound";
  ASSERT_FALSE(printer_.Commands().empty());
  EXPECT_EQ(printer_.Commands().back().Opcode(), 0xAA) << "the printer got its end of job";
}

TEST_F(FlowTest, ClosingWhenIdleIsAnOrdinaryClose) {
  Start();
  // With no job there are no end steps to wait for, so the window is gone when close() returns,
  // without a run of the loop in between.
  Window().close();
  EXPECT_EQ(endedAroundWorker_, 0);
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(FlowTest, NozzleCheckGreysTheButtonsAndHandsBack) {
  Start();
  QSignalSpy bar(Control<QProgressBar>(kIdProgress), &QProgressBar::valueChanged);
  Button(kIdNozzleCheck)->click();
  // The check may be quick, but the buttons come back through the window's loop, which has not run
  // since the click.
  EXPECT_TRUE(ButtonsGreyed());
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(Control<QProgressBar>(kIdProgress)->value(), 0) << "the bar is back to empty";
  // A maximum of 1 with the value 0 draws an empty bar. With minimum and maximum both 0, Qt would
  // show a moving busy bar instead.
  EXPECT_EQ(Control<QProgressBar>(kIdProgress)->maximum(), 1);
  EXPECT_TRUE(messages_.Texts.empty());
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Nozzle check printed"));
}

class FullSpeedTest : public FlowTest {
 protected:
  // Static because it is called to build the base class's argument, before any part of this object
  // exists.
  static VirtualPrinterSettings FullSpeed() {
    VirtualPrinterSettings settings;
    settings.Speed = VirtualSpeed::Full;
    return settings;
  }
  FullSpeedTest() : FlowTest(FullSpeed()) {}
};

TEST_F(FullSpeedTest, IsListedButNozzleCheckAndPrintAreRefused) {
  Start();
  ASSERT_EQ(DeviceList()->count(), 1);
  EXPECT_FALSE(system_.Devices().LinkSpeedOk());
  EXPECT_EQ(Text(kIdSpeedText), QStringLiteral("USB 1.1 Full Speed device."));
  Button(kIdNozzleCheck)->click();
  EXPECT_EQ(LastMessage(), kConnectCableMessage);
  // With an accepted file loaded, the refusal that follows comes from the link speed and not from
  // a missing file.
  OpenFile(WriteFile("job.prn"));
  Button(kIdPrint)->click();
  EXPECT_EQ(LastMessage(), kConnectCableMessage);
  EXPECT_TRUE(ButtonsEnabled());
  EXPECT_TRUE(system_.IsIdle());
}

}  // namespace
}  // namespace halvex::test
