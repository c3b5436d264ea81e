// SPDX-License-Identifier: Apache-2.0
// The contract of the two worker sequences as the printer sees it, written once over the
// backend seam: every backend that serves the firmware model runs these cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "jobs/job_control.h"
#include "system/core_parts.h"
#include "tests/jobs/job_files.h"
#include "tests/jobs/job_rig.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Runs print and nozzle check jobs through a JobRig and judges them by what the backend recorded:
// command frames, bulk data bands and the pass, if any, that printed each band. A test calls Start
// first, which makes the backend and the rig, then usually writes and opens a job file with
// Accept, attaches the preview if it needs the plan or dot counts, and calls Print or NozzleCheck.
// The helpers reduce the records to opcodes, whole frames and counts. Progress, messages and
// finish counts come from the rig's panel.
std::vector<uint8_t> Opcodes(const std::vector<CommandRecord>& commands) {
  std::vector<uint8_t> ops;
  for (const CommandRecord& c : commands) ops.push_back(c.Opcode());
  return ops;
}

// Copies only the first Length bytes, so whatever the record's buffer holds after the command does
// not enter a comparison.
std::vector<uint8_t> FrameOf(const CommandRecord& c) {
  return {c.Frame.begin(), c.Frame.begin() + c.Length};
}

// Builds the expected frame of a command with a 32-bit parameter, low byte first: 10000 is 0x2710,
// so opcode 0x01 gives FF 01 10 27 00 00.
std::vector<uint8_t> Le32Frame(uint8_t opcode, uint32_t v) {
  return {0xFF, opcode, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Counts pass commands, not bands: a band printed with two extra white passes adds three.
size_t CountPasses(const std::vector<CommandRecord>& commands) {
  return std::count_if(commands.begin(), commands.end(), [](const CommandRecord& c) {
    return FirmwareModel::IsPassOpcode(c.Opcode());
  });
}

// Leaves out bands whose data arrived but that got no pass command, as happens when the printer
// aborts at a ready wait.
size_t PrintedBands(const std::vector<BandRecord>& bands) {
  return std::count_if(bands.begin(), bands.end(), [](const BandRecord& b) { return b.Printed(); });
}

class JobContract : public testing::TestWithParam<NamedBackend> {
 protected:
  // Tests that loop over cases call this once per case, so each case starts with a new backend and
  // an empty record of commands, and fixed positions such as commands[11] hold in every round.
  void Start(const std::string& faults = "") {
    backend_ = GetParam().Make(faults);
    if (!backend_) GTEST_SKIP() << GetParam().Name << " is not available here";
    rig_ = std::make_unique<JobRig>(*backend_);
  }
  // With the default name a second call overwrites the first file, which is how a test changes a
  // file that has already been accepted.
  std::filesystem::path Write(const JobFileSpec& layout, const char* name = "job.prn") {
    const auto path = dir_ / name;
    MakeJobFile(layout).WriteTo(path);
    return path;
  }
  // Needs Start to have run, since it opens the file through rig_. A failed open is recorded but
  // does not stop the test.
  std::filesystem::path Accept(const JobFileSpec& layout) {
    const auto path = Write(layout);
    auto accepted = rig_->OpenFile(path);
    EXPECT_TRUE(accepted.has_value());
    return path;
  }

  TempDir dir_;
  // Declared before rig_, which is built on *backend_: members are destroyed in reverse order, so
  // at the end of a test the rig goes first.
  std::unique_ptr<PrinterBackend> backend_;
  std::unique_ptr<JobRig> rig_;
};

TEST_P(JobContract, NozzleCheckRightAfterStartSendsItsCommandsInOrder) {
  Start();
  ASSERT_EQ(rig_->NozzleCheck(), StartResult::Started);
  const auto commands = backend_->Commands();
  EXPECT_EQ(Opcodes(commands),
            (std::vector<uint8_t>{0x35, 0x01, 0x39, 0x60, 0x05, 0x62, 0x90, 0x38, 0xAA}));
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(FrameOf(commands[1]), Le32Frame(0x01, 10000));
  EXPECT_EQ(FrameOf(commands[2]), (std::vector<uint8_t>{0xFF, 0x39, 0x00}));
  EXPECT_EQ(FrameOf(commands[3]), (std::vector<uint8_t>{0xFF, 0x60, 0x00}));
  EXPECT_EQ(FrameOf(commands[5]), Le32Frame(0x62, 1000));

  // The band's bulk data go between 0x90 and 0x38, and the one-way pass prints them.
  const auto bands = backend_->Bands();
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_EQ(bands[0].Bytes, 3'600'000u);
  EXPECT_GE(bands[0].CompletedUs, commands[6].TimeUs);
  EXPECT_LE(bands[0].CompletedUs, commands[7].TimeUs);
  EXPECT_EQ(bands[0].PassOpcode, 0x38);

  EXPECT_EQ(rig_->panel.Range(), (std::pair<uint32_t, uint32_t>{0, 1}));
  EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(rig_->panel.FinishedCount(), 1);
  EXPECT_TRUE(rig_->system.IsIdle());
  EXPECT_EQ(rig_->job.TransferColumns, 10000u);
  EXPECT_EQ(rig_->job.PixelColumns, 10000u);
  // The feed step is the sequence's, not the plan's: the one it sent.
  EXPECT_EQ(FrameOf(commands[5]), Le32Frame(0x62, kNozzleCheckFeedStep));
}

// Without an opened file both parameters are 0, as the test above shows. Here the opened file
// supplies 8 for 0x39 and its ImageMode, 5, for 0x60.
TEST_P(JobContract, NozzleCheckTakesPassCountAndModeFromTheFileLastOpened) {
  Start();
  Accept({.ImageMode = 5, .RowCount = 10});
  ASSERT_EQ(rig_->NozzleCheck(), StartResult::Started);
  const auto commands = backend_->Commands();
  ASSERT_EQ(commands.size(), 9u);
  EXPECT_EQ(FrameOf(commands[2]), (std::vector<uint8_t>{0xFF, 0x39, 0x08}));
  EXPECT_EQ(FrameOf(commands[3]), (std::vector<uint8_t>{0xFF, 0x60, 0x05}));
}

TEST_P(JobContract, PrintJobSetsThePrinterUpThenPrintsEveryBandAndEnds) {
  Start();
  const auto path = Accept({.RowCount = 59 * 5});
  rig_->AttachPreview(path);
  const size_t descriptors = OpenFileDescriptors();
  ASSERT_EQ(rig_->Print(path, {.UvLedIntervalText = "7", .AddWhiteTimesText = "0"}),
            StartResult::Started);
  EXPECT_EQ(rig_->system.LastOutcome(), JobOutcome::Completed);

  const auto commands = backend_->Commands();
  const std::vector<std::vector<uint8_t>> setUp = {{0xFF, 0x35},
                                                   {0xFF, 0x88, 0x00},
                                                   {0xFF, 0x89},
                                                   {0xFF, 0xA0, 0x01},
                                                   {0xFF, 0xA1},
                                                   {0xFF, 0x71, 0x00},
                                                   Le32Frame(0x62, 231 * 36),
                                                   {0xFF, 0x90},
                                                   {0xFF, 0x70},
                                                   Le32Frame(0x01, 1440 + 904),
                                                   {0xFF, 0x05},
                                                   {0xFF, 0x71, 0x00},
                                                   {0xFF, 0x78, 0x07},
                                                   {0xFF, 0x60, 0x01},
                                                   {0xFF, 0x80, 0x00},
                                                   Le32Frame(0x62, 11448),
                                                   {0xFF, 0x90}};
  ASSERT_GT(commands.size(), setUp.size());
  for (size_t i = 0; i < setUp.size(); ++i) EXPECT_EQ(FrameOf(commands[i]), setUp[i]) << i;
  EXPECT_EQ(commands.back().Opcode(), 0xAA);

  // Five main bands and nine tail bands, one one-way pass each.
  const size_t planned = rig_->Preview().Plan().Bands.size();
  EXPECT_EQ(planned, 5u + 9u);
  EXPECT_EQ(CountPasses(commands), planned);
  const auto bands = backend_->Bands();
  EXPECT_EQ(PrintedBands(bands), planned);
  for (const BandRecord& b : bands) {
    EXPECT_EQ(b.PassOpcode, 0x38);
    EXPECT_EQ(b.Bytes, uint64_t{1440 + 904} * 360);
  }
  EXPECT_EQ(rig_->Preview().Stats().StrayDots, 0u);
  EXPECT_EQ(rig_->Preview().Stats().PassesPlaced, planned);
  EXPECT_EQ(rig_->panel.FinishedCount(), 1);
  EXPECT_TRUE(rig_->system.IsIdle());
  EXPECT_EQ(OpenFileDescriptors(), descriptors) << "the job file is closed at the end";
}

// The direction alternates over the whole job and does not restart at the tail: with three main
// bands, the first tail pass has index 3 and must be a return pass, 0x03.
TEST_P(JobContract, BidirectionalBandsAlternateForwardAndReturnPasses) {
  Start();
  const auto path = Accept({.PrintDirection = 1, .RowCount = 59 * 3});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const auto commands = backend_->Commands();
  EXPECT_EQ(FrameOf(commands[1]), (std::vector<uint8_t>{0xFF, 0x88, 0x01}));
  std::vector<uint8_t> passes;
  for (const CommandRecord& c : commands)
    if (FirmwareModel::IsPassOpcode(c.Opcode())) passes.push_back(c.Opcode());
  ASSERT_EQ(passes.size(), 3u + 9u);
  for (size_t i = 0; i < passes.size(); ++i) EXPECT_EQ(passes[i], i % 2 == 0 ? 0x02 : 0x03) << i;
}

struct AddWhiteCase {
  const char* Name;
  uint8_t Mode;
  const char* Text;
  uint8_t Sent;  // parameter of the second 0x71
  // One pass for the band itself plus the extra white passes that the mode really prints.
  size_t PassesPerBand;
};

// A suite of its own, so it needs its own instantiation at the end of the file.
class JobContractAddWhite : public JobContract {};

TEST_P(JobContractAddWhite, HandsEveryBandOverOncePlusTheExtraWhitePasses) {
  // The parameter sent and the passes printed can differ: mode 1 still sends 2 but prints each
  // band once, while mode 2 prints it three times. The text " +1x" is read as 1, so leading
  // blanks, a plus sign and trailing text are accepted.
  for (const AddWhiteCase& c :
       {AddWhiteCase{"WwwwTwice", 2, "2", 2, 3}, AddWhiteCase{"KcmyIgnoresIt", 1, "2", 2, 1},
        AddWhiteCase{"WwwwNone", 2, "0", 0, 1}, AddWhiteCase{"TwoLayerOnce", 8, " +1x", 1, 2}}) {
    SCOPED_TRACE(c.Name);
    Start();
    const auto path = Accept({.ImageMode = c.Mode, .RowCount = 59});
    // The preview gets the same text as the job; its dot checks below then cover the repeated
    // passes too.
    rig_->AttachPreview(path, {.AddWhiteTimesText = c.Text});
    ASSERT_EQ(rig_->Print(path, {.AddWhiteTimesText = c.Text}), StartResult::Started);
    const auto commands = backend_->Commands();
    ASSERT_GT(commands.size(), 12u);
    // Index 11 is the second 0x71 of the set-up. The first, at index 5, carries 0 in the set-up
    // checked above.
    EXPECT_EQ(FrameOf(commands[11]), (std::vector<uint8_t>{0xFF, 0x71, c.Sent}));
    const size_t bands = rig_->Preview().Plan().Bands.size();
    EXPECT_EQ(CountPasses(commands), bands * c.PassesPerBand);
    EXPECT_EQ(PrintedBands(backend_->Bands()), bands * c.PassesPerBand);
    EXPECT_EQ(rig_->Preview().Stats().StrayDots, 0u);
    EXPECT_EQ(rig_->Preview().Stats().ConflictingDots, 0u);
  }
}

// Add White Times goes to the printer as one byte. The Print step keeps it within 0 to 255; a
// plan that holds more (the sequence run without that step) sends the low byte of what the
// plan holds: 300 as 0x2C. Mode 1 hands over no white passes, whatever the value.
TEST_P(JobContractAddWhite, AddWhiteTimes300SendsItsLowByte) {
  Start();
  const auto path = Accept({.ImageMode = 1, .RowCount = 59});
  // The core's parts over this backend's port, without the Print step that would refuse 300.
  RecordingPanel panel;
  JobRecords records{panel, "/nonexistent/halvex-tests/cylinder.ini"};
  records.Settings.LoadStepSettings();
  std::atomic<bool> idle{false};
  JobWorkers workers{records, backend_->Port(), backend_->LinkClock(), panel, idle};
  ASSERT_TRUE(JudgeJobFile(path, records.File, records.HeaderReader).Accepted());
  ASSERT_TRUE(records.File.Open(path));
  ASSERT_TRUE(backend_->Port().Open(0));
  // The sequence builds its plan from the file and these values: a plan holding 300.
  workers.Sequences.SetOperatorValues({.AddWhiteTimes = 300});
  EXPECT_EQ(workers.Sequences.RunPrintJob(), JobOutcome::Completed);
  EXPECT_EQ(records.Plan.AddWhiteTimes, 300);
  const auto commands = backend_->Commands();
  ASSERT_GT(commands.size(), 12u);
  EXPECT_EQ(FrameOf(commands[5]), (std::vector<uint8_t>{0xFF, 0x71, 0x00})) << "the set-up's";
  EXPECT_EQ(FrameOf(commands[11]), (std::vector<uint8_t>{0xFF, 0x71, 0x2C}));
  EXPECT_EQ(CountPasses(commands), PrintedBands(backend_->Bands())) << "one pass per band";
}

// Every hand-over is laid out before the link sends it: an extra white pass with channels 0
// to 3 only, the band's own pass with all eight.
TEST_P(JobContractAddWhite, TheExtraWhitePassCarriesTheLowChannelsOnly) {
  Start();
  const auto path = Accept({.ImageMode = 8, .RowCount = 59 * 3});
  // Per pass as printed: its non-zero bytes of channels 0 to 3 and of channels 4 to 7.
  struct Inked {
    size_t Low = 0;
    size_t High = 0;
  };
  std::vector<Inked> passes;
  backend_->SetBandSink([&passes](const PrintedBand& band) {
    Inked inked;
    for (size_t i = 0; i < band.Bytes.size(); ++i)
      if (band.Bytes[i] != 0) ++(i % 360 < 180 ? inked.Low : inked.High);
    passes.push_back(inked);
  });
  ASSERT_EQ(rig_->Print(path, {.AddWhiteTimesText = "1"}), StartResult::Started);
  backend_->SetBandSink({});
  ASSERT_GE(passes.size(), 6u);
  ASSERT_EQ(passes.size() % 2, 0u) << "two passes for every band";
  size_t whiteLow = 0;
  size_t ownHigh = 0;
  for (size_t i = 0; i < passes.size(); i += 2) {
    EXPECT_EQ(passes[i].High, 0u) << "channels 4 to 7 stay zero in the white pass " << i;
    whiteLow += passes[i].Low;
    ownHigh += passes[i + 1].High;
  }
  EXPECT_GT(whiteLow, 0u) << "the white passes carry the low channels";
  EXPECT_GT(ownHigh, 0u) << "the bands' own passes carry all eight";
}

// The feed over a skipped stretch: 0x62 with the skip step, 0x90, 0x73, 0x74, then the table
// step again. Returns the skip steps found.
std::vector<int32_t> SkipFeeds(const std::vector<CommandRecord>& commands) {
  std::vector<int32_t> steps;
  // Written as i + 5 < size because size is unsigned: size - 5 would wrap round for a list of
  // fewer than five commands.
  for (size_t i = 0; i + 5 < commands.size(); ++i) {
    // An ordinary feed also starts with 0x62 and 0x90; only the 0x73 and 0x74 after it mark a
    // skip. All six opcodes must match in a row.
    if (commands[i].Opcode() == 0x62 && commands[i + 1].Opcode() == 0x90 &&
        commands[i + 2].Opcode() == 0x73 && commands[i + 3].Opcode() == 0x74 &&
        commands[i + 4].Opcode() == 0x62 && commands[i + 5].Opcode() == 0x90) {
      const auto& f = commands[i].Frame;
      // Joins the bytes low first: C8 31 00 00 gives 0x31C8, which is 12744 or 177 rows of 72. The
      // top byte is widened to unsigned before the shift, so that it cannot run into the sign bit
      // of an int.
      steps.push_back(static_cast<int32_t>(f[2] | f[3] << 8 | f[4] << 16 | uint32_t(f[5]) << 24));
      // The normal step must be set again after a skip, or the following bands would advance by
      // the skip distance.
      EXPECT_EQ(FrameOf(commands[i + 4]), Le32Frame(0x62, 11448));
    }
  }
  return steps;
}

TEST_P(JobContract, TheFirstBlankStretchIsSkippedWithOneFeed) {
  Start();
  // Three blank bands (177 rows), then three with ink.
  const auto path = Accept({.RowCount = 59 * 6, .InkRows = {{177, 354}}});
  rig_->AttachPreview(path);
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const auto commands = backend_->Commands();
  // One feed of 12744 covers all three blank bands together; three separate feeds of 59 * 72 would
  // fail here.
  EXPECT_EQ(SkipFeeds(commands), (std::vector<int32_t>{177 * 72}));
  EXPECT_EQ(CountPasses(commands), 3u + 9u);
  EXPECT_EQ(rig_->Preview().Plan().SkippedBands, 3u);
}

// Twelve bands fit in 720 rows (708); a thirteenth would reach 767. So bands 2 to 13 print
// although blank, and bands 14 and 15 are skipped.
TEST_P(JobContract, LaterBlankStretchesPrintTheirFirst720RowsBeforeSkipping) {
  Start();
  // Band 0 blank (skipped, the first stretch), band 1 ink, bands 2 to 15 blank (826 rows: twelve
  // print, two are skipped), bands 16 and 17 ink.
  const auto path = Accept({.RowCount = 59 * 18, .InkRows = {{59, 118}, {59 * 16, 59 * 18}}});
  rig_->AttachPreview(path);
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const auto commands = backend_->Commands();
  // 14 blank bands = 826 rows; the skip feed covers the 826 - 89 x 8 = 114 rows beyond the band.
  EXPECT_EQ(SkipFeeds(commands), (std::vector<int32_t>{59 * 72, (826 - 712) * 72}));
  // One ink band, twelve blank ones that print, two more ink bands and nine tail bands: 24 passes.
  EXPECT_EQ(CountPasses(commands), 1u + 12u + 2u + 9u);
  EXPECT_EQ(rig_->Preview().Stats().PassesPlaced, 1u + 12u + 2u + 9u);
}

// The last 118 rows are blank with no ink after them. They are neither printed nor fed over, and
// the nine tail bands that normally follow are left out as well.
TEST_P(JobContract, AFileEndingInABlankStretchPrintsNoTailBand) {
  Start();
  const auto path = Accept({.RowCount = 59 * 5, .InkRows = {{0, 59 * 3}}});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const auto commands = backend_->Commands();
  EXPECT_EQ(CountPasses(commands), 3u);
  EXPECT_TRUE(SkipFeeds(commands).empty());
  EXPECT_EQ(commands.back().Opcode(), 0xAA);
  EXPECT_EQ(rig_->panel.Positions().back(), 0u);
}

TEST_P(JobContract, AFileWithoutRowsPrintsTheTailBandsFromABlankWindow) {
  Start();
  const auto path = Accept({.RowCount = 0});
  rig_->AttachPreview(path);
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  EXPECT_EQ(CountPasses(backend_->Commands()), 9u);
  EXPECT_EQ(PrintedBands(backend_->Bands()), 9u);
  EXPECT_EQ(rig_->Preview().Stats().DotsLaid, 0u);
  // One 0 from the start and one from the end; with no main band there is nothing between them.
  EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0, 0}));
}

TEST_P(JobContract, ProgressReachesRowCountWithTheLastMainBandAndEndsAtZero) {
  Start();
  // 256 rows: four full bands and a last one of only 20 rows. The progress must stop at 256 and
  // not at 295, the end of a fifth full band.
  const uint32_t rows = 59 * 4 + 20;
  const auto path = Accept({.RowCount = rows});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  EXPECT_EQ(rig_->panel.Range(), (std::pair<uint32_t, uint32_t>{0, rows}));
  // One position at the start, one per main band (none during the tail bands), 0 at the end.
  EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0, 59, 118, 177, 236, rows, 0}));
}

TEST_P(JobContract, AbortAtASkipFeedEndsTheJobBeforeTheFeed) {
  // The printer answers 0xF0 wherever it would answer ready, from the first time on: the drain
  // at the start does not look, the query before the first skip feed does.
  Start("abort@1");
  const auto path = Accept({.RowCount = 59 * 4, .InkRows = {{59, 59 * 4}}});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  EXPECT_EQ(rig_->system.LastOutcome(), JobOutcome::PrinterAborted);
  const auto commands = backend_->Commands();
  EXPECT_EQ(CountPasses(commands), 0u);
  EXPECT_TRUE(backend_->Bands().empty());
  const auto ops = Opcodes(commands);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x73), 0);
  EXPECT_EQ(commands.back().Opcode(), 0xAA);
  // The skipped band moved the progress; the aborted one does not.
  EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0, 59, 0}));
  EXPECT_EQ(rig_->panel.FinishedCount(), 1);
  EXPECT_TRUE(rig_->system.IsIdle());
}

TEST_P(JobContract, AbortAtAReadyWaitSendsNoFurtherPassAndNoTailBand) {
  // Ready answers 1 to 3 are the drain at the start; the 4th is the ready wait of band 2.
  Start("abort@4");
  const auto path = Accept({.RowCount = 59 * 5});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  EXPECT_EQ(rig_->system.LastOutcome(), JobOutcome::PrinterAborted);
  const auto commands = backend_->Commands();
  EXPECT_EQ(CountPasses(commands), 1u);
  const auto bands = backend_->Bands();
  EXPECT_EQ(bands.size(), 2u) << "band 2 is sent, but gets no pass command";
  EXPECT_EQ(PrintedBands(bands), 1u);
  EXPECT_EQ(commands.back().Opcode(), 0xAA);
  EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0, 59, 118, 0}));
}

TEST_P(JobContract, TwoJobsOfTheSameFileSendTheSameBands) {
  Start();
  const auto path = Accept({.ImageMode = 5, .RowCount = 29 * 4});
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const size_t first = backend_->Bands().size();
  // The first job closed the file, so it is opened again. Start is not called again: the backend
  // keeps both jobs' bands in one list, the second half belonging to the second job.
  ASSERT_TRUE(rig_->OpenFile(path));
  ASSERT_EQ(rig_->Print(path), StartResult::Started);
  const auto bands = backend_->Bands();
  ASSERT_EQ(bands.size(), 2 * first);
  // The masks are drawn afresh for every job from the same start, so the bands repeat exactly.
  for (size_t i = 0; i < first; ++i) EXPECT_EQ(bands[i].Digest, bands[first + i].Digest) << i;
}

struct ChangedFile {
  const char* Name;
  JobFileSpec Changed;
  const char* Message;  // the start of the rejection the worker shows
};

TEST_P(JobContract, AFileThatNoLongerPassesItsChecksIsRefusedBeforeAnyTransfer) {
  const JobFileSpec wider{.RowBytes = 3600, .RowCount = 10};
  const JobFileSpec fourPass{.RowCount = 10, .YResolution = 720};
  for (const ChangedFile& c : {ChangedFile{"Wider", wider, "Image and paper width"},
                               ChangedFile{"FourPass", fourPass, "Rotory print only"}}) {
    SCOPED_TRACE(c.Name);
    Start();
    const auto path = Accept({.RowCount = 59});
    Write(c.Changed);  // the file changes between Open File and Print
    const size_t descriptors = OpenFileDescriptors();
    ASSERT_EQ(rig_->Print(path), StartResult::Started);
    EXPECT_EQ(rig_->system.LastOutcome(), JobOutcome::Refused);
    EXPECT_TRUE(backend_->Commands().empty());
    EXPECT_TRUE(backend_->Bands().empty());
    const auto messages = rig_->panel.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind(c.Message, 0), 0u) << messages[0];
    EXPECT_EQ(rig_->panel.Positions(), (std::vector<uint32_t>{0}));
    EXPECT_EQ(rig_->panel.FinishedCount(), 1);
    EXPECT_EQ(OpenFileDescriptors(), descriptors) << "the refused file is closed";
    EXPECT_TRUE(rig_->system.IsIdle());
  }
}

// A backend added here runs the JobContract cases; the add-white cases take their backends from
// the separate list below.
INSTANTIATE_TEST_SUITE_P(Backends, JobContract, testing::Values(VirtualBackendFactory()),
                         [](const auto& row) { return row.param.Name; });
INSTANTIATE_TEST_SUITE_P(Backends, JobContractAddWhite, testing::Values(VirtualBackendFactory()),
                         [](const auto& row) { return row.param.Name; });

}  // namespace
}  // namespace halvex::test
