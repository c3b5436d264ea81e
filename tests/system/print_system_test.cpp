// SPDX-License-Identifier: Apache-2.0
// PrintSystem as a front end uses it: its operations on the virtual printer and a virtual clock,
// judged by what the operator sees, what the printer receives and what the history records.

#include "system/print_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "history/job_history.h"
#include "settings/step_settings.h"
#include "sim/virtual_printer.h"
#include "tests/support/prn_writer.h"
#include "tests/support/recording_panel.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::EightPassHeader;
using test::OpenFileDescriptors;
using test::PrnWriter;

// Records as RecordingPanel does; asks the system for the stop once the job's bar has moved.
class StoppingPanel final : public test::RecordingPanel {
 public:
  void SetProgressPosition(uint32_t position) override {
    RecordingPanel::SetProgressPosition(position);
    // A position of 0 does not count as progress, so the stop comes only after the job has moved
    // the bar.
    if (stopAtFirstBand && system != nullptr && position > 0) {
      // Cleared before the request, so that later positions do not ask again.
      stopAtFirstBand = false;
      system->RequestStop();
    }
  }
  PrintSystem* system = nullptr;
  bool stopAtFirstBand = false;
};

// Every test starts with settings loaded, the printer connected and an empty panel. The system
// works on the virtual clock and printer, and its step file and history lie in the test's own
// folder.
class PrintSystemTest : public ::testing::Test {
 protected:
  PrintSystemTest() {
    panel_.system = &system_;
    system_.SetHistoryPath(HistoryPath());
    system_.LoadSettings();
    system_.Connect();
    // Drops what loading and connecting may have shown, so that tests can compare the panel's
    // messages from an empty start.
    panel_.Clear();
  }
  // Waits for a job that a failed assertion may have left running, because the worker must not
  // outlive the panel, printer and clock it uses.
  ~PrintSystemTest() override { system_.WaitForWorker(); }

  std::filesystem::path HistoryPath() const { return dir_ / "history.jsonl"; }
  std::vector<HistoryRecord> History() const {
    // The count of 0 does not mean no records: the tests get their job's record back through it.
    return HistoryFile(HistoryPath()).ReadLast(0).Records;
  }
  // A file of one row that this machine cannot print: 4 passes (720 dpi down the cylinder).
  std::filesystem::path FourPassFile() {
    PrnHeader h = EightPassHeader(1000, 1);
    h.YResolution = 720;
    const auto path = dir_ / "four.prn";
    PrnWriter(h).WriteTo(path);
    return path;
  }
  // Print of the file Open File accepted last, waiting for the job's end.
  StartResult PrintOpenedFile() {
    const StartResult result = system_.StartPrint({}, system_.JobFilePath());
    // The outcome, the panel and the history are only read after this wait; without it a test
    // would race with the worker. A refused start passes through here too.
    system_.WaitForWorker();
    return result;
  }

  // Members are destroyed in reverse order: the system goes first, then the panel, printer and
  // clock it was given, and the folder with its files last.
  test::TempDir dir_;
  VirtualClock clock_;
  VirtualPrinter printer_{clock_};
  StoppingPanel panel_;
  PrintSystem system_{printer_, clock_, panel_, dir_ / "cylinder.ini"};
};

TEST_F(PrintSystemTest, OpenAcceptedFileGivesTextsKeepsThePathAndClosesTheFile) {
  const auto path = dir_ / "ok.prn";
  PrnWriter(EightPassHeader(1000, 14)).WriteTo(path);
  // Counted after the test file is written and closed, so that only a descriptor left by
  // OpenJobFile can change the number.
  const size_t descriptors = OpenFileDescriptors();
  const OpenFileResult r = system_.OpenJobFile(path);
  EXPECT_TRUE(r.Accepted());
  // 1,000 bytes hold 4,000 dots of 2 bits, which at 720 dpi is 141.1 mm. The 14 rows at 1440 dpi
  // are about 0.25 mm and show as 0.
  EXPECT_EQ(r.Summary, (JobSummary{"8  pass", "0   mm", "141 mm", "unidirectional", "KCMY"}));
  EXPECT_EQ(system_.JobFilePath(), path);
  EXPECT_EQ(OpenFileDescriptors(), descriptors) << "the file is closed again";
  EXPECT_TRUE(panel_.Messages().empty());
  EXPECT_EQ(r.Header.RowCount, 14u);
}

TEST_F(PrintSystemTest, RejectedFileEmptiesThePathAndStillGivesTheTexts) {
  const auto good = dir_ / "ok.prn";
  PrnWriter(EightPassHeader(1000, 1)).WriteTo(good);
  // A path must be held first; otherwise the empty path below would not show that the rejection
  // cleared it.
  ASSERT_TRUE(system_.OpenJobFile(good).Accepted());

  const auto fourPass = FourPassFile();
  const size_t descriptors = OpenFileDescriptors();
  const OpenFileResult r = system_.OpenJobFile(fourPass);
  // Opened and accepted are separate: this file could be read, so its texts are there, but the
  // print is refused.
  EXPECT_TRUE(r.Opened);
  EXPECT_EQ(r.Rejection, std::string(kNot8PassMessage));
  EXPECT_EQ(r.Summary.PassText, "4  pass");
  EXPECT_TRUE(system_.JobFilePath().empty());
  EXPECT_EQ(OpenFileDescriptors(), descriptors) << "the file is closed again";
}

TEST_F(PrintSystemTest, FileThatCannotBeOpenedKeepsItsPathAndShowsNothing) {
  const auto missing = dir_ / "missing.prn";
  const OpenFileResult r = system_.OpenJobFile(missing);
  EXPECT_FALSE(r.Opened);
  EXPECT_FALSE(r.Accepted());
  EXPECT_FALSE(r.OpenError.empty());
  // Unlike a rejected file, one that cannot be opened leaves its path in place.
  EXPECT_EQ(system_.JobFilePath(), missing);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(PrintSystemTest, ResolutionMessageGoesToThePanel) {
  PrnHeader h = EightPassHeader(1000, 1);
  h.XResolution = 360;
  const auto path = dir_ / "x360.prn";
  PrnWriter(h).WriteTo(path);
  EXPECT_FALSE(system_.OpenJobFile(path).Accepted());
  // Compares the whole list, so a second message would fail the test as well.
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{std::string(kResolutionMessage)});
}

TEST_F(PrintSystemTest, LoadSettingsWritesTheDefaultStepsAtTheGivenPath) {
  // The fixture's constructor has already loaded the settings, so the file must exist before the
  // test does anything.
  ASSERT_TRUE(std::filesystem::exists(dir_ / "cylinder.ini"));
  // Read back as the next start of a front end reads it.
  StepTable steps;
  StepSettings(steps, dir_ / "cylinder.ini").LoadStepSettings();
  // File and not Defaults: the steps below were read from what the first load wrote.
  EXPECT_EQ(steps.Source, StepSource::File);
  EXPECT_EQ(steps.Steps[6], 11448);
  EXPECT_EQ(steps.Steps[23], 2700);
}

// Dots in the first band's rows only: that band is printed and its dots reach the printer, the
// blank one after it is skipped; the job runs at the settings' feed step and records itself.
TEST_F(PrintSystemTest, PrintSendsTheOpenedFileAndRecordsTheJob) {
  PrnWriter w(EightPassHeader(400, 100));
  // 59 rows are one feed of an 8-pass, single-layer, sharp-edged plan, so the dots fill the first
  // band exactly and leave the second blank.
  for (uint32_t row = 0; row < 59; ++row) w.FillPlaneRow(row, 5, 0xFF);
  const auto path = dir_ / "job.prn";
  w.WriteTo(path);
  ASSERT_TRUE(system_.OpenJobFile(path).Accepted());
  std::vector<std::vector<uint8_t>> printed;
  printer_.SetBandSink(
      [&printed](const PrintedBand& band) {
        // The bytes are copied into `printed` so that they can be examined after the job. The
        // lambda holds a reference to it, which is why the job must end before this test returns.
        printed.emplace_back(band.Bytes.begin(), band.Bytes.end());
      },
      true);

  ASSERT_EQ(PrintOpenedFile(), StartResult::Started);
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  EXPECT_TRUE(panel_.Messages().empty());
  EXPECT_EQ(panel_.FinishedCount(), 1);
  // The table's feed step for the plan the job built, last on the wire.
  EXPECT_EQ(printer_.Parameters().FeedStep, 11448);
  EXPECT_EQ(system_.Plan().RowCount, 100u);
  EXPECT_EQ(system_.Plan().PassCount, 8);
  const auto carriesDots = [](const std::vector<uint8_t>& band) {
    return std::any_of(band.begin(), band.end(), [](uint8_t b) { return b != 0; });
  };
  EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), carriesDots))
      << "the dots reach the printer";

  const std::vector<HistoryRecord> history = History();
  // An assertion and not an expectation, because the next line indexes the list.
  ASSERT_EQ(history.size(), 1u);
  const HistoryRecord& record = history[0];
  EXPECT_EQ(record.Kind, kHistoryPrintKind);
  EXPECT_EQ(record.Result, HistoryResult::Completed);
  EXPECT_EQ(record.FilePath, path.string());
  ASSERT_TRUE(record.Header.has_value());
  EXPECT_EQ(record.Header->RowCount, 100u);
  // 100 rows: a band of 59 rows with the dots, and one of the 41 left, blank.
  EXPECT_EQ(record.BandsPrinted, 1u);
  EXPECT_EQ(record.BandsSkipped, 1u);
  EXPECT_EQ(system_.LastRecord()->Result, HistoryResult::Completed);
}

TEST_F(PrintSystemTest, NozzleCheckPrintsAndRecordsItself) {
  // No file is opened first: the nozzle check does not depend on one.
  ASSERT_EQ(system_.StartNozzleCheck(), StartResult::Started);
  system_.WaitForWorker();
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Completed);
  EXPECT_TRUE(system_.IsIdle());
  EXPECT_EQ(panel_.FinishedCount(), 1);
  const std::vector<BandRecord> bands = printer_.Bands();
  EXPECT_TRUE(
      std::any_of(bands.begin(), bands.end(), [](const BandRecord& b) { return b.Printed(); }));
  const std::vector<HistoryRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Kind, kHistoryNozzleCheckKind);
  EXPECT_EQ(history[0].Result, HistoryResult::Completed);
}

TEST_F(PrintSystemTest, StopEndsTheJobWithItsEndStepsAndRecordsIt) {
  const auto path = dir_ / "long.prn";
  PrnWriter w(EightPassHeader(400, 59 * 12));
  // One byte of dots in every row keeps each of the 12 bands from being blank, since a blank band
  // would be skipped and not printed.
  for (uint32_t row = 0; row < 59 * 12; ++row) w.PlaneByte(row, 1, 0) = 0xFF;
  w.WriteTo(path);
  ASSERT_TRUE(system_.OpenJobFile(path).Accepted());
  // Set only now, so that nothing before the job can use up the single request.
  panel_.stopAtFirstBand = true;

  ASSERT_EQ(PrintOpenedFile(), StartResult::Started);
  EXPECT_EQ(system_.LastOutcome(), JobOutcome::Stopped);
  EXPECT_FALSE(system_.RequestStop()) << "nothing left to stop";
  EXPECT_EQ(panel_.FinishedCount(), 1);
  EXPECT_EQ(printer_.Parameters().JobsEnded, 1u) << "the printer got the end of the job";
  const std::vector<HistoryRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Result, HistoryResult::Stopped);
  // An upper bound and not an exact count: the test only requires that the stop came before all 12
  // bands were printed.
  EXPECT_LT(history[0].BandsPrinted, 12u);
}

TEST_F(PrintSystemTest, PrintOfARefusedFileAsksForAFileSendsNothingAndRecordsTheRefusal) {
  const auto fourPass = FourPassFile();
  ASSERT_FALSE(system_.OpenJobFile(fourPass).Accepted());
  // Connecting in the fixture may already have sent commands, so the test compares with this count
  // and not with zero.
  const size_t commandsBefore = printer_.Commands().size();

  // The refused file left the path empty, and PrintOpenedFile passes that empty path on, which
  // gives NoFile.
  EXPECT_EQ(PrintOpenedFile(), StartResult::NoFile);
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{std::string(kOpenFileFirstMessage)});
  EXPECT_FALSE(system_.WorkerStarted());
  EXPECT_EQ(printer_.Commands().size(), commandsBefore) << "nothing reaches the printer";
  const std::vector<HistoryRecord> history = History();
  ASSERT_EQ(history.size(), 1u);
  // A start that never reached the worker still leaves one record, with the message the operator
  // saw.
  EXPECT_EQ(history[0].Result, HistoryResult::Refused);
  EXPECT_EQ(history[0].Message, kOpenFileFirstMessage);
}

}  // namespace
}  // namespace halvex
