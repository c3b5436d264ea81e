// SPDX-License-Identifier: Apache-2.0
// The window as an operator who looks away lives with it, against the virtual printer: the
// status strip after each way a job ends and for the printer connected, the bar naming the
// printing file and telling the truth about waits and the tail, the next file marked, the mode
// field showing its start, the picture of the loaded file, the job history in a table, Esc in a
// drop-down, the focus after Print, and the start-up message over the window.
#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <mutex>

#include "history/job_history.h"
#include "link/device_scan.h"
#include "tests/support/prn_writer.h"
#include "tests/window/window_fixture.h"
#include "window/file_picture.h"
#include "window/history_view.h"

namespace halvex::test {
namespace {

constexpr uint32_t kRows = 2'880;

VirtualPrinterSettings Quiet() {
  VirtualPrinterSettings settings;
  // A printer that never answers keeps the worker polling; no log to grow meanwhile.
  settings.KeepTransferLog = false;
  return settings;
}

class OperatorTest : public WindowTest {
 protected:
  explicit OperatorTest(const char* faults = "", int64_t answerLimitMs = kSilentPrinterLimitMs,
                        VirtualPrinterSettings printer = {})
      : WindowTest(std::move(printer), *FaultScript::Parse(faults, nullptr), answerLimitMs) {
    system_.SetHistoryPath(dir_ / "data" / "history.jsonl");
  }

  std::filesystem::path WriteFile(const char* name, uint32_t imageMode = 1,
                                  uint32_t yResolution = 1440) {
    PrnHeader header = EightPassHeader(1'000, kRows);
    header.ImageMode = static_cast<uint8_t>(imageMode);
    header.YResolution = yResolution;
    PrnWriter writer(header);
    for (uint32_t row = 0; row < kRows; ++row) writer.FillPlaneRow(row, 2, 0x55);
    const std::filesystem::path path = dir_ / name;
    writer.WriteTo(path);
    return path;
  }
  void Start() {
    Window().OnInitDialog();
    Window().show();
  }
  QPushButton* Button(int id) { return Control<QPushButton>(id); }
  QProgressBar* Bar() { return Control<QProgressBar>(kIdProgress); }
  bool RunUntilHandedBack() {
    return RunUntil([&] { return system_.IsIdle() && Button(kIdPrint)->isEnabled(); });
  }
  std::vector<HistoryRecord> History() const {
    return HistoryFile(dir_ / "data" / "history.jsonl").ReadLast(0).Records;
  }
  uint8_t LastOpcode() {
    const auto commands = printer_.Commands();
    return commands.empty() ? 0 : commands.back().Opcode();
  }
  void PrintAndWait(const char* name = "job.prn") {
    OpenFile(WriteFile(name));
    Button(kIdPrint)->click();
    ASSERT_FALSE(system_.IsIdle());
    ASSERT_TRUE(RunUntilHandedBack());
  }
};

TEST_F(OperatorTest, ACompletedJobSaysWhatWasPrintedHowManyBandsAndHowLong) {
  Start();
  PrintAndWait();
  ASSERT_EQ(History().size(), 1u);
  const HistoryRecord record = History().at(0);
  ASSERT_EQ(record.Result, HistoryResult::Completed);
  const QString expected = QStringLiteral("Printed job.prn: %1 bands, %2:%3")
                               .arg(record.BandsPrinted)
                               .arg(record.PrinterTimeMs / 60'000)
                               .arg(record.PrinterTimeMs / 1000 % 60, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(Window().StatusText(), expected);
  EXPECT_GT(record.BandsPrinted, 10u);
  EXPECT_FALSE(Bar()->isTextVisible());
}

TEST_F(OperatorTest, TheStripNamesThePrinterAndSaysWhenThereIsNone) {
  Start();
  auto* printer = Control<QLabel>(kIdPrinterState);
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(Window().PrinterStateText(), QStringLiteral("Virtual printer, high speed"));
  EXPECT_EQ(printer->text(), QStringLiteral("Virtual printer, high speed"));
  printer_.SetConnected(false);
  Button(kIdConnect)->click();
  EXPECT_EQ(printer->text(), QStringLiteral("No printer found: connect the USB cable"));
  printer_.SetConnected(true);
  Button(kIdConnect)->click();
  EXPECT_EQ(printer->text(), QStringLiteral("Virtual printer, high speed"));
}

// The operator's stop at the first message of the job: the strip tells at which band of how many.
class HeldOperatorTest : public OperatorTest {
 protected:
  HeldOperatorTest() : OperatorTest("bulk-fail@3,reopen-fail@1") {
    messages_.HoldWorkerBoxes = true;
  }
};

TEST_F(HeldOperatorTest, AStoppedJobSaysAtWhichBandOfHowMany) {
  Start();
  QString statusWhileHeld;
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      statusWhileHeld = Window().StatusText();
      Button(kIdStop)->click();
    });
  };
  PrintAndWait();
  // The link's message stands in the strip while the job waits on it (its English half).
  EXPECT_EQ(statusWhileHeld, QStringLiteral("Data interrupt, please check the USB cable and Wait "
                                            "until print recovery."));
  const JobPlan& job = system_.Plan();
  const uint32_t total = (job.RowCount + job.FeedRows - 1) / job.FeedRows + job.TailBandCount;
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Stopped at band 3 of %1").arg(total));
  EXPECT_EQ(LastOpcode(), 0xAA);
}

class AbortingPrinterTest : public OperatorTest {
 protected:
  AbortingPrinterTest() : OperatorTest("abort@5") {}
};

TEST_F(AbortingPrinterTest, AJobThePrinterEndedSaysSoWithItsBand) {
  Start();
  PrintAndWait();
  ASSERT_EQ(History().back().Result, HistoryResult::EndedByPrinter);
  const HistoryRecord record = History().back();
  EXPECT_EQ(Window().StatusText(), QStringLiteral("The printer ended the job at band %1")
                                       .arg(record.BandsPrinted + record.BandsSkipped + 1));
  EXPECT_EQ(LastOpcode(), 0xAA);
}

// A printer that stops answering at its 20th command: with the window's answer limit, the link
// ends the job (end steps, 0xAA); it failed, with the core's message in its record and its box,
// and the strip says why.
class SilentPrinterTest : public OperatorTest {
 protected:
  SilentPrinterTest() : OperatorTest("silent@20", 60'000, Quiet()) {}
};

TEST_F(SilentPrinterTest, ThePrinterThatStoppedAnsweringEndsTheJobWithItsEndSteps) {
  Start();
  PrintAndWait();
  EXPECT_EQ(Window().StatusText(),
            QStringLiteral("The printer stopped answering; the job was ended"));
  const HistoryRecord record = History().back();
  EXPECT_EQ(record.Result, HistoryResult::Failed);
  const std::string message =
      "The printer stopped answering: its answer did not change for 1 minute of printer time. "
      "The job was ended.";
  EXPECT_EQ(record.Message, message);
  EXPECT_EQ(messages_.Texts, std::vector<std::string>{message});
  EXPECT_EQ(LastOpcode(), 0xAA);
}

// The recovery's message held open by the operator for longer than the limit: the time was the
// operator's, not the printer's silence, so the job goes on once the message is closed.
class HeldPastTheLimitTest : public OperatorTest {
 protected:
  HeldPastTheLimitTest() : OperatorTest("bulk-fail@3,reopen-fail@1", 60'000) {
    messages_.HoldWorkerBoxes = true;
  }
};

TEST_F(HeldPastTheLimitTest, AMessageOpenLongerThanTheLimitEndsNoJob) {
  Start();
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      clock_.AdvanceUs(int64_t{5} * 60 * 1'000'000);
      messages_.CloseHeldBox();
    });
  };
  PrintAndWait();
  EXPECT_EQ(History().back().Result, HistoryResult::Completed);
  EXPECT_FALSE(system_.PrinterStoppedAnswering());
  EXPECT_EQ(messages_.Texts.size(), 1u);
}

// Without the limit in reach, the bar and the strip say the job waits, and Stop still ends it.
class WaitingPrinterTest : public OperatorTest {
 protected:
  WaitingPrinterTest() : OperatorTest("silent@20", int64_t{1} << 40, Quiet()) {}
};

TEST_F(WaitingPrinterTest, TheBarPausesOnWaitingForThePrinter) {
  Start();
  OpenFile(WriteFile("job.prn"));
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntil([&] { return Bar()->text().contains(QStringLiteral("waiting")); }));
  EXPECT_TRUE(Bar()->text().endsWith(QStringLiteral("job.prn  waiting for the printer")))
      << Bar()->text().toStdString();
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Waiting for the printer…"));
  Button(kIdStop)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_TRUE(Window().StatusText().startsWith(QStringLiteral("Stopped at band")));
  EXPECT_EQ(LastOpcode(), 0xAA);
}

// The worker is held in a tail band (all rows read, the bar full): the time left says
// "finishing…" rather than counting on.
TEST_F(OperatorTest, TheTailBandsReadFinishing) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  int prints = 0;
  std::atomic<bool> held{false};
  printer_.SetBandSink(
      [&](const PrintedBand&) {
        // Every row carries dots, so every band prints once: the last main band reads the last
        // rows, and the second print after it is the second tail band's.
        const JobPlan& plan = system_.Plan();
        const auto mainBands =
            static_cast<int>((plan.RowCount + plan.FeedRows - 1) / plan.FeedRows);
        if (++prints != mainBands + 2) return;
        held = true;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
      },
      false);
  Start();
  OpenFile(WriteFile("job.prn"));
  Button(kIdPrint)->click();
  const bool finishing =
      RunUntil([&] { return held && Bar()->text().contains(QStringLiteral("finishing…")); });
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  EXPECT_TRUE(finishing) << Bar()->text().toStdString();
  EXPECT_EQ(Bar()->value(), Bar()->maximum());
  ASSERT_TRUE(RunUntilHandedBack());
  printer_.SetBandSink({}, false);
}

TEST_F(HeldOperatorTest, TheBarNamesThePrintingFileAndAFileOpenedMeanwhileIsTheNext) {
  Start();
  QString barText;
  QString nextText;
  QString pathText;
  messages_.OnMessage = [&](const std::string&) {
    QTimer::singleShot(0, [&] {
      OpenFile(WriteFile("second.prn"));
      barText = Bar()->text();
      nextText = Control<QLabel>(kIdNextFile)->text();
      pathText = Text(kIdFilePath);
      messages_.CloseHeldBox();
    });
  };
  OpenFile(WriteFile("first.prn"));
  Button(kIdPrint)->click();
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_TRUE(barText.contains(QStringLiteral("first.prn"))) << barText.toStdString();
  EXPECT_EQ(nextText, QStringLiteral("Next: second.prn (after this job)"));
  EXPECT_TRUE(pathText.endsWith(QStringLiteral("second.prn")));
  EXPECT_TRUE(Window().StatusText().startsWith(QStringLiteral("Printed first.prn:")));
  EXPECT_TRUE(Control<QLabel>(kIdNextFile)->text().isEmpty()) << "loaded, no longer next";
}

// The eight-letter modes in a field of 37 units: the field shows the start of the name.
class ModeFieldTest : public OperatorTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModeFieldTest, ShowsTheStartOfTheModeName) {
  OpenFile(WriteFile("mode.prn", static_cast<uint32_t>(GetParam())));
  QLineEdit* mode = Edit(kIdMode);
  EXPECT_EQ(mode->text().size(), 8);
  EXPECT_EQ(mode->cursorPosition(), 0);
  // At 1x the whole name fits the field, which lends it every pixel (no margins, no padding).
  EXPECT_LE(mode->fontMetrics().horizontalAdvance(mode->text()), mode->contentsRect().width())
      << mode->fontMetrics().horizontalAdvance(mode->text()) << " in "
      << mode->contentsRect().width();
}

INSTANTIATE_TEST_SUITE_P(EightLetters, ModeFieldTest, ::testing::Values(5, 6));

TEST_F(OperatorTest, AnAcceptedFileGetsItsPictureARejectedOneNone) {
  Start();
  // White in the upper half, black in the lower half (writer planes 1 and 2), nothing on the
  // right quarter.
  PrnWriter writer(EightPassHeader(1'000, kRows));
  for (uint32_t row = 0; row < kRows; ++row)
    for (uint32_t byte = 0; byte < 750; ++byte)
      writer.PlaneByte(row, row < kRows / 2 ? 1 : 2, byte) = 0xFF;
  writer.WriteTo(dir_ / "two.prn");
  OpenFile(dir_ / "two.prn");
  ASSERT_TRUE(Window().WaitForFilePicture(10'000));
  ASSERT_TRUE(Window().HasFilePicture());
  const QImage& picture = Window().FilePictureImage();
  // 1,000 bytes are 4,000 dots (5.6 in) across, 2,880 rows are 2 in down.
  EXPECT_EQ(picture.width(), 720);
  EXPECT_NEAR(picture.height(), 720 * 2.0 / (4000.0 / 720), 2);
  const QColor white = picture.pixelColor(picture.width() / 4, picture.height() / 4);
  const QColor black = picture.pixelColor(picture.width() / 4, picture.height() * 3 / 4);
  const QColor ground = picture.pixelColor(picture.width() - 2, picture.height() / 2);
  EXPECT_GT(white.lightness(), 230) << "white shows on the dark ground";
  EXPECT_LT(black.lightness(), 30);
  EXPECT_EQ(ground.rgba(), kPictureGround);

  // A click opens the larger view.
  QTest::mouseClick(Window().findChild<QWidget*>(QString::number(kIdFilePicture)), Qt::LeftButton);
  auto* view = Window().findChild<QDialog*>(QStringLiteral("picture-view"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isVisible());
  view->close();

  OpenFile(WriteFile("four.prn", 1, 720));
  ASSERT_TRUE(Window().WaitForFilePicture(10'000));
  EXPECT_FALSE(Window().HasFilePicture()) << "no picture for a rejected file";
}

// The job history of the context menu lists the same records as the command line.
std::vector<QStringList> ReadAndCloseHistory() {
  std::vector<QStringList> rows;
  auto* history = qobject_cast<CHistoryDlg*>(QApplication::activeModalWidget());
  if (history == nullptr) return rows;
  QTableWidget* table = history->Table();
  QStringList header;
  for (int c = 0; c < table->columnCount(); ++c) header << table->horizontalHeaderItem(c)->text();
  rows.push_back(header);
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) cells << table->item(r, c)->text();
    rows.push_back(cells);
  }
  history->reject();
  return rows;
}

TEST_F(OperatorTest, JobHistoryInTheContextMenuShowsTheRecordsInATable) {
  Start();
  Button(kIdPrint)->click();  // refused: no file yet
  PrintAndWait();
  Button(kIdNozzleCheck)->click();
  ASSERT_TRUE(RunUntilHandedBack());

  QAction* action = Window().findChild<QAction*>(QStringLiteral("history"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Job history"));
  EXPECT_TRUE(Window().actions().contains(action)) << "in the window's context menu";
  std::vector<QStringList> rows;
  QTimer::singleShot(0, [&] { rows = ReadAndCloseHistory(); });
  action->trigger();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0],
            (QStringList{"Started (UTC)", "Kind", "Result", "Printed", "Skipped", "Time", "File"}));
  const std::vector<HistoryRecord> records = History();
  ASSERT_EQ(records.size(), 3u);
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(rows[i + 1][1].toStdString(), records[i].Kind);
    EXPECT_EQ(rows[i + 1][2].toStdString(), HistoryResultName(records[i].Result));
    EXPECT_EQ(rows[i + 1][3].toUInt(), records[i].BandsPrinted);
  }
  EXPECT_EQ(rows[1][2], QStringLiteral("refused"));
  EXPECT_TRUE(rows[1][6].contains(QString::fromStdString(std::string(kOpenFileFirstMessage))));
  EXPECT_TRUE(rows[2][6].endsWith(QStringLiteral("job.prn")));
  EXPECT_EQ(rows[3][1], QStringLiteral("nozzle-check"));
}

// Esc closes the idle window, but not while a drop-down or a field has the focus.
TEST_F(OperatorTest, EscInADropDownOrAFieldClosesNothing) {
  Start();
  QApplication::setActiveWindow(&Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  for (int id : {kIdFeatherType, kIdDeviceList}) {
    QComboBox* combo = Control<QComboBox>(id);
    combo->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(Window().isVisible()) << id;
  }
  Edit(kIdUvLedInterval)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(Window().isVisible());
  Button(kIdOpenFile)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_FALSE(Window().isVisible()) << "idle, Esc on a button closes as before";
  EXPECT_TRUE(messages_.Questions.empty());
}

TEST_F(OperatorTest, EscDuringAJobAsksAndCancelKeepsPrinting) {
  Start();
  QApplication::setActiveWindow(&Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  OpenFile(WriteFile("job.prn"));
  messages_.AnswerStopAndQuit = false;
  Button(kIdPrint)->setFocus();
  Button(kIdPrint)->click();
  ASSERT_FALSE(system_.IsIdle());
  QTest::keyClick(&Window(), Qt::Key_Escape);
  EXPECT_EQ(messages_.Questions, std::vector<std::string>{kStopAndQuitQuestion});
  EXPECT_TRUE(Window().isVisible());
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(History().back().Result, HistoryResult::Completed);
}

TEST_F(OperatorTest, TheFocusStaysOnPrintAcrossTheJob) {
  Start();
  QApplication::setActiveWindow(&Window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  OpenFile(WriteFile("job.prn"));
  Button(kIdPrint)->setFocus();
  Button(kIdPrint)->click();
  EXPECT_NE(QApplication::focusWidget(), Edit(kIdUvLedInterval)) << "no jump into a field";
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(QApplication::focusWidget(), Button(kIdPrint));
}

TEST_F(OperatorTest, NozzleCheckSaysItRunsThenThatItPrinted) {
  Start();
  Button(kIdNozzleCheck)->click();
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Nozzle check…"));
  ASSERT_TRUE(RunUntilHandedBack());
  EXPECT_EQ(Window().StatusText(), QStringLiteral("Nozzle check printed"));
  EXPECT_EQ(Bar()->value(), 0);
}

TEST_F(OperatorTest, StopIsAsTallAsPrintAndRightUnderIt) {
  const QRect print = Button(kIdPrint)->geometry();
  const QRect stop = Button(kIdStop)->geometry();
  EXPECT_EQ(stop.size(), print.size());
  EXPECT_EQ(stop.x(), print.x());
  EXPECT_GT(stop.top(), print.bottom());
  EXPECT_LT(stop.top() - print.bottom(), Window().Units().Y(4));
}

// With no printer, the start-up message comes once the window is on the screen.
class NoPrinterStartTest : public OperatorTest {
 protected:
  NoPrinterStartTest() { printer_.SetConnected(false); }
};

TEST_F(NoPrinterStartTest, TheStartUpMessageStandsOverTheWindow) {
  bool visibleAtMessage = false;
  messages_.OnMessage = [&](const std::string&) { visibleAtMessage = Window().isVisible(); };
  QTimer::singleShot(0, &Window(), [&] { Window().close(); });
  Window().DoModal();
  ASSERT_EQ(messages_.Texts.size(), 1u);
  EXPECT_EQ(messages_.Texts[0], kNoDeviceMessage);
  EXPECT_TRUE(visibleAtMessage);
  EXPECT_EQ(Window().PrinterStateText(), QStringLiteral("No printer found: connect the USB cable"));
}

// The command line's print file opens as Open File does.
TEST_F(OperatorTest, AFileGivenToTheProgramOpensAsOpenFileDoes) {
  const std::filesystem::path path = WriteFile("given.prn");
  QTimer::singleShot(0, &Window(), [&] { Window().close(); });
  Window().DoModal(QString::fromStdString(path.string()));
  EXPECT_EQ(Text(kIdFilePath), QString::fromStdString(path.string()));
  EXPECT_EQ(Text(kIdPassText), QStringLiteral("8  pass"));
  EXPECT_EQ(files_.Asked, 0) << "no file dialog";
}

}  // namespace
}  // namespace halvex::test
