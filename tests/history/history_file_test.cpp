// The history file: records survive the round trip through their JSON line whatever their
// paths and messages hold, torn or foreign lines are left out, an unwritable history reports
// itself and throws nothing, and the file lives where the base directory rules put it.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "history/job_history.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

HistoryRecord FullRecord() {
  HistoryRecord r;
  r.Kind = std::string(kHistoryPrintKind);
  r.FilePath = "/home/op/jobs/mug 330ml.prn";
  r.FileSize = 5'000'000'123ULL;
  r.Header = HistoryHeader{1180, 2, 720, 1440, 400, 1, 7};
  r.Operator = HistoryOperatorValues{12, 2, 0, 1};
  r.StartTime = "2025-01-31T08:15:02.123Z";
  r.EndTime = "2025-01-31T08:20:44.007Z";
  r.Result = HistoryResult::Stopped;
  r.BandsPrinted = 41;
  r.BandsSkipped = 3;
  r.Recoveries = HistoryRecoveries{1, 2, 3, 4};
  r.PrinterTimeMs = 341'884;
  return r;
}

struct RoundTrip {
  const char* Name;
  HistoryRecord Record;
};

class HistoryLine : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(HistoryLine, ReadsBackAsItWasWritten) {
  const std::string line = EncodeHistoryLine(GetParam().Record);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one record, one line";
  std::string error;
  const std::optional<HistoryRecord> back = DecodeHistoryLine(line, &error);
  ASSERT_TRUE(back) << error << "\n" << line;
  EXPECT_EQ(*back, GetParam().Record) << line;
}

HistoryRecord Refused(std::string path, std::string message, int32_t uvLed = 0) {
  HistoryRecord r;
  r.FilePath = std::move(path);
  r.Result = HistoryResult::Refused;
  r.Message = std::move(message);
  r.Operator.UvLedInterval = uvLed;
  r.StartTime = r.EndTime = "2025-02-01T00:00:00.000Z";
  return r;
}

HistoryRecord NozzleCheck() {
  HistoryRecord r;
  r.Kind = std::string(kHistoryNozzleCheckKind);
  r.Result = HistoryResult::Completed;
  r.BandsPrinted = 1;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Records, HistoryLine,
    ::testing::Values(
        RoundTrip{"EveryField", FullRecord()},
        RoundTrip{"NozzleCheckWithoutFileOrHeader", NozzleCheck()},
        // What outside input can hold: quotes, backslashes, control characters, a line break.
        RoundTrip{"QuotesAndControlsInAPath",
                  Refused("/tmp/a \"quoted\" \\ back\\slash\t\x01\x1f.prn", "first\nsecond")},
        RoundTrip{
            "ChineseMessageAndNegativeValue",
            Refused("/srv/打印/杯子.prn",
                    "数据中断，请检查USB电缆是否连接良好,并等待打印恢复.\nData interrupt", -40)},
        RoundTrip{"Interrupted",
                  [] {
                    HistoryRecord r = FullRecord();
                    r.Result = HistoryResult::Interrupted;
                    return r;
                  }()}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(HistoryLineTest, EveryResultHasItsName) {
  for (const HistoryResult result :
       {HistoryResult::Completed, HistoryResult::EndedByPrinter, HistoryResult::Stopped,
        HistoryResult::Refused, HistoryResult::Interrupted}) {
    EXPECT_EQ(HistoryResultFromName(HistoryResultName(result)), result);
  }
  EXPECT_EQ(HistoryResultName(HistoryResult::EndedByPrinter), "ended-by-printer");
  EXPECT_FALSE(HistoryResultFromName("finished"));
}

TEST(HistoryLineTest, BytesThatAreNoUtf8BecomeReplacementCharactersNotABrokenLine) {
  HistoryRecord r = FullRecord();
  r.FilePath = "/media/usb/\xff\xfe caf\xe9.prn";  // a Latin-1 name on a FAT stick
  const std::string line = EncodeHistoryLine(r);
  const std::optional<HistoryRecord> back = DecodeHistoryLine(line, nullptr);
  ASSERT_TRUE(back) << line;
  EXPECT_EQ(back->FilePath, "/media/usb/\uFFFD\uFFFD caf\uFFFD.prn");
  EXPECT_EQ(back->BandsPrinted, r.BandsPrinted) << "the rest of the record is untouched";
}

TEST(HistoryLineTest, LinesThatAreNoRecordAreRefused) {
  for (const char* line : {"", "{", "[1,2]", "{\"kind\":\"print\"}",
                           "{\"kind\":\"print\",\"result\":\"exploded\"}", "not json at all"}) {
    std::string error;
    EXPECT_FALSE(DecodeHistoryLine(line, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

class HistoryFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  HistoryFile file_{dir_ / "data" / "halvex" / "history.jsonl"};
};

TEST_F(HistoryFileTest, AppendsMakeTheFolderAndTheLastOnesAreRead) {
  EXPECT_TRUE(file_.ReadLast(10).Missing) << "no file before the first job";
  for (uint32_t i = 0; i < 5; ++i) {
    HistoryRecord r = FullRecord();
    r.BandsPrinted = i;
    std::string error;
    ASSERT_TRUE(file_.Append(r, &error)) << error;
  }
  struct stat info {};
  ASSERT_EQ(::stat(file_.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the operator's record is the operator's alone";

  const HistoryReadResult last = file_.ReadLast(3);
  ASSERT_EQ(last.Records.size(), 3u);
  EXPECT_EQ(last.Records[0].BandsPrinted, 2u) << "oldest first";
  EXPECT_EQ(last.Records[2].BandsPrinted, 4u);
  EXPECT_EQ(file_.ReadLast(0).Records.size(), 5u) << "0 reads them all";
}

TEST_F(HistoryFileTest, ATornLineAndForeignLinesAreLeftOutAndCounted) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  {
    std::ofstream out(file_.Path(), std::ios::app | std::ios::binary);
    out << "{\"kind\":\"print\",\"file\":\"/half\n";  // a write cut off by a power loss
    out << "\n";
    out << "# an operator's note\n";
  }
  HistoryRecord second = NozzleCheck();
  ASSERT_TRUE(file_.Append(second, nullptr));
  const HistoryReadResult read = file_.ReadLast(10);
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(read.Records[1], second);
  EXPECT_EQ(read.UnreadableLines, 2u) << "the empty line is no record and no fault either";
}

TEST_F(HistoryFileTest, AHistoryThatCannotBeWrittenSaysWhyAndThrowsNothing) {
  // A folder where the file should be.
  std::filesystem::create_directories(file_.Path());
  std::string error;
  EXPECT_FALSE(file_.Append(FullRecord(), &error));
  EXPECT_NE(error.find(file_.Path().string()), std::string::npos) << error;

  // A file where the folder should be.
  std::ofstream(dir_ / "blocker") << "x";
  HistoryFile blocked(dir_ / "blocker" / "history.jsonl");
  error.clear();
  EXPECT_FALSE(blocked.Append(FullRecord(), &error));
  EXPECT_FALSE(error.empty());

  EXPECT_FALSE(HistoryFile("").Append(FullRecord(), &error));
}

// The environment decides where the history lives; each case sets and restores it.
struct PathCase {
  const char* Name;
  const char* XdgDataHome;  // nullptr: unset
  const char* Home;         // nullptr: unset
  const char* Expected;     // nullptr: the password database's home
};

class DefaultHistoryPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override {
    Save("XDG_DATA_HOME", xdg_);
    Save("HOME", home_);
  }
  void TearDown() override {
    Restore("XDG_DATA_HOME", xdg_);
    Restore("HOME", home_);
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    Set(name, slot ? slot->c_str() : nullptr);
  }
  std::optional<std::string> xdg_;
  std::optional<std::string> home_;
};

TEST_P(DefaultHistoryPathTest, FollowsTheBaseDirectoryRules) {
  Set("XDG_DATA_HOME", GetParam().XdgDataHome);
  Set("HOME", GetParam().Home);
  const std::filesystem::path path = DefaultHistoryPath();
  if (GetParam().Expected != nullptr) {
    EXPECT_EQ(path, std::filesystem::path(GetParam().Expected));
  } else {
    // Whatever the account's home is, the file sits in its data folder.
    EXPECT_TRUE(path.empty() || path.string().ends_with("/.local/share/halvex/history.jsonl"))
        << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Environments, DefaultHistoryPathTest,
                         ::testing::Values(PathCase{"XdgDataHome", "/data/op", "/home/op",
                                                    "/data/op/halvex/history.jsonl"},
                                           PathCase{"RelativeXdgIsIgnored", "data", "/home/op",
                                                    "/home/op/.local/share/halvex/history.jsonl"},
                                           PathCase{"EmptyXdgIsIgnored", "", "/home/op",
                                                    "/home/op/.local/share/halvex/history.jsonl"},
                                           PathCase{"OnlyHome", nullptr, "/home/op",
                                                    "/home/op/.local/share/halvex/history.jsonl"},
                                           PathCase{"NoHomeAtAll", nullptr, nullptr, nullptr}),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex
