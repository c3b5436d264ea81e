// SPDX-License-Identifier: Apache-2.0
// Jobs that end on their own when what they depend on gives out, on the virtual printer: a
// printer whose answers stop changing (the link's answer limit) and a print file that loses rows
// after the job's checks. Either way the job runs its end steps, the printer gets its 0xAA where
// it can still take one, and the history records the job as failed with the reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "jobfile/band_reader.h"
#include "jobfile/prn_header.h"
#include "tests/jobs/job_system_rig.h"

namespace halvex {
namespace {

using test::JobSystemRig;

constexpr int64_t kLimitMs = 60'000;
constexpr uint32_t kFeedRows = 59;  // rows per band of the 8-pass files here

test::JobFileSpec Bands(uint32_t bands) {
  test::JobFileSpec layout;
  layout.RowCount = kFeedRows * bands;
  return layout;
}

uint8_t LastOpcode(const VirtualPrinter& printer) {
  const std::vector<CommandRecord> commands = printer.Commands();
  return commands.empty() ? 0 : commands.back().Opcode();
}

struct NoAnswerCase {
  const char* Name;
  const char* Faults;
  bool NozzleCheck;
  // The printer still takes the 0xAA (false: no device can be opened, only the attempt is made).
  bool PrinterGetsTheEnd = true;
};

void PrintTo(const NoAnswerCase& c, std::ostream* os) {
  *os << c.Name;
}

class NoAnswer : public ::testing::TestWithParam<NoAnswerCase> {};

TEST_P(NoAnswer, EndsTheJobOnceTheAnswersStopChangingForTheLimit) {
  const NoAnswerCase& c = GetParam();
  JobSystemRig rig(c.Faults);
  rig.system->SetAnswerLimitMs(kLimitMs);
  const int64_t startUs = rig.clock.NowUs();
  if (c.NozzleCheck) {
    ASSERT_EQ(rig.NozzleCheck(), StartResult::Started);
  } else {
    ASSERT_EQ(rig.Print(rig.OpenFile(Bands(12))), StartResult::Started);
  }
  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::NoAnswer);
  EXPECT_TRUE(rig.system->PrinterStoppedAnswering());
  EXPECT_TRUE(rig.system->IsIdle());
  // Ended at the limit after the last new answer, not before: the job's first seconds (up to
  // the first band's hand-over here) still had answers that changed; then a poll interval and
  // the end steps.
  const int64_t tookUs = rig.clock.NowUs() - startUs;
  EXPECT_GE(tookUs, kLimitMs * 1000);
  EXPECT_LT(tookUs, (kLimitMs + 15'000) * 1000);
  if (c.PrinterGetsTheEnd) {
    EXPECT_EQ(LastOpcode(*rig.printer), 0xAA);
  }

  const std::string message = rig.system->FailureMessage();
  EXPECT_NE(message.find("The printer stopped answering"), std::string::npos) << message;
  EXPECT_NE(message.find("1 minute"), std::string::npos) << message;
  const std::vector<std::string> shown = rig.panel.Messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), message);
  const std::vector<HistoryRecord> history = rig.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Result, HistoryResult::Failed);
  EXPECT_EQ(history[0].Message, message);
}

const NoAnswerCase kNoAnswerCases[] = {
    {"NozzleCheckWhosePassCommandIsLost", "no-pass-answer@1", true},
    {"NozzleCheckOnAPrinterSilentFromTheStart", "silent@1", true},
    {"PrintOnAPrinterSilentFromTheStart", "silent@1", false},
    {"PrintWhosePrinterFallsSilentMidJob", "silent@20", false},
    {"PrintWhosePassCommandsAreAllLost", "no-pass-answer@1x1000000000", false},
    // No status is read at all while the reopen keeps failing: the watch still sees the time.
    {"PrintWhoseDeviceNeverReopens", "bulk-fail@2,reopen-fail@1x1000000000", false, false},
};

INSTANTIATE_TEST_SUITE_P(Printers, NoAnswer, ::testing::ValuesIn(kNoAnswerCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(NoAnswerLimit, NeverCutsAJobWhosePrinterKeepsAnswering) {
  JobSystemRig rig;
  // Far shorter than the job, longer than any one band or handshake.
  rig.system->SetAnswerLimitMs(4'000);
  ASSERT_EQ(rig.Print(rig.OpenFile(Bands(24))), StartResult::Started);
  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Completed);
  EXPECT_GT(rig.clock.NowUs(), 3 * 4'000'000) << "the job was meant to outlast the limit";
  EXPECT_FALSE(rig.system->PrinterStoppedAnswering());
  EXPECT_EQ(rig.History().at(0).Result, HistoryResult::Completed);
}

TEST(NoAnswerLimit, TheNextJobStartsWithAFreshWatch) {
  JobSystemRig rig("no-pass-answer@1");
  rig.system->SetAnswerLimitMs(kLimitMs);
  ASSERT_EQ(rig.NozzleCheck(), StartResult::Started);
  ASSERT_EQ(rig.system->LastOutcome(), JobOutcome::NoAnswer);
  // The printer answers again: the next check is neither refused nor cut.
  ASSERT_EQ(rig.NozzleCheck(), StartResult::Started);
  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Completed);
  EXPECT_FALSE(rig.system->PrinterStoppedAnswering());
  EXPECT_TRUE(rig.system->FailureMessage().empty());
}

// The file loses its end once the first band is printed: cut to `keepBytes` past the header.
struct ShortFileCase {
  const char* Name;
  uint64_t KeepBytes;
  uint32_t RowsFound;
};

void PrintTo(const ShortFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class ShortFile : public ::testing::TestWithParam<ShortFileCase> {};

constexpr uint64_t kRowBytes = 6 * 360;

TEST_P(ShortFile, EndsTheJobAsFailedWithTheRowsExpectedAndFound) {
  const ShortFileCase& c = GetParam();
  JobSystemRig rig;
  const std::filesystem::path file = rig.OpenFile(Bands(6));
  bool cut = false;
  rig.panel.OnPosition = [&](uint32_t position) {
    if (cut || position < kFeedRows) return;
    cut = true;
    std::filesystem::resize_file(file, kPrnHeaderBytes + c.KeepBytes);
  };
  ASSERT_EQ(rig.Print(file), StartResult::Started);
  ASSERT_TRUE(cut);

  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::ReadFailed);
  // The bands whose rows were all there; not the short one, and no tail band.
  const uint32_t wholeBands = c.RowsFound / kFeedRows;
  EXPECT_EQ(rig.system->BandsHandedOver(), wholeBands);
  EXPECT_EQ(LastOpcode(*rig.printer), 0xAA);
  const std::string expected =
      "The print file came up short during the print: 354 rows expected, " +
      std::to_string(c.RowsFound) + " found. The job was ended.";
  EXPECT_EQ(rig.system->FailureMessage(), expected);
  const std::vector<std::string> shown = rig.panel.Messages();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), expected);
  const std::vector<HistoryRecord> history = rig.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Result, HistoryResult::Failed);
  EXPECT_EQ(history[0].Message, expected);
  EXPECT_EQ(history[0].BandsPrinted, wholeBands);
}

const ShortFileCase kShortFileCases[] = {
    {"CutInsideTheNextBandAtARowBoundary", (kFeedRows + 10) * kRowBytes, kFeedRows + 10},
    {"CutInsideARow", (kFeedRows + 10) * kRowBytes + 100, kFeedRows + 10},
    {"CutInsideTheLastBand", (5 * kFeedRows + 1) * kRowBytes, 5 * kFeedRows + 1},
    {"CutRightAfterTheRowsAlreadyRead", kFeedRows* kRowBytes, kFeedRows},
};

INSTANTIATE_TEST_SUITE_P(Cuts, ShortFile, ::testing::ValuesIn(kShortFileCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(ShortFileRead, AWholeFileReadsWithoutAShortRow) {
  JobSystemRig rig;
  ASSERT_EQ(rig.Print(rig.OpenFile(Bands(6))), StartResult::Started);
  EXPECT_EQ(rig.system->LastOutcome(), JobOutcome::Completed);
  EXPECT_TRUE(rig.system->FailureMessage().empty()) << "no band read came up short";
  const std::vector<HistoryRecord> history = rig.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].Result, HistoryResult::Completed);
  EXPECT_TRUE(history[0].Message.empty());
}

}  // namespace
}  // namespace halvex
