// SPDX-License-Identifier: Apache-2.0
// The history file: records survive the round trip through their JSON line whatever their
// paths and messages hold, torn or foreign lines are left out, an unwritable history reports
// itself and throws nothing, and the file lives where the base directory rules put it.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "history/history_table.h"
#include "history/job_history.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

// Checks records in three forms: as a JSON line in memory, as lines of a real file in a temporary
// folder, and as the text table shown to the operator. FullRecord and NozzleCheck supply the
// records that most tests write, alter or recognise when they come back. The file tests share one
// pattern: append a good record, disturb the file or its surroundings directly, then append or
// read again and compare records, error text and unreadable line count. Some tests change state of
// the whole process, the file size limit and the environment, and put it back through a destructor
// or TearDown so that later tests see it unchanged.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Message keeps its default here; tests that need one set it themselves.
HistoryRecord FullRecord() {
  HistoryRecord r;
  r.Kind = std::string(kHistoryPrintKind);
  r.FilePath = "/home/op/jobs/mug 330ml.prn";
  // Needs more than 32 bits: cut to 32 it would read back as 705,032,827 and the comparison would
  // fail.
  r.FileSize = 5'000'000'123ULL;
  r.Header = HistoryHeader{1180, 2, 720, 1440, 400, 1, 7};
  r.Operator = HistoryOperatorValues{12, 2, 0, 1};
  r.StartTime = "2025-01-31T08:15:02.123Z";
  r.EndTime = "2025-01-31T08:20:44.007Z";
  r.Result = HistoryResult::Stopped;
  r.BandsPrinted = 41;
  r.BandsSkipped = 3;
  // Four different counts, so two recoveries swapped in the line cannot compare equal.
  r.Recoveries = HistoryRecoveries{1, 2, 3, 4};
  // Agrees with the two times above: 08:15:02.123 to 08:20:44.007 is 5 min 41.884 s, or 341,884
  // ms.
  r.PrinterTimeMs = 341'884;
  return r;
}

// Name becomes the end of the test's name, so it may hold only what gtest accepts there: letters,
// digits and underscores.
struct RoundTrip {
  const char* Name;
  HistoryRecord Record;
};

class HistoryLine : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(HistoryLine, ReadsBackAsItWasWritten) {
  const std::string line = EncodeHistoryLine(GetParam().Record);
  // The file is split at newlines, so a line break inside a path or message has to be escaped; a
  // raw one would turn one record into two broken lines.
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one record, one line";
  std::string error;
  const std::optional<HistoryRecord> back = DecodeHistoryLine(line, &error);
  // Has to be an ASSERT: the next check dereferences the optional.
  ASSERT_TRUE(back) << error << "\n" << line;
  EXPECT_EQ(*back, GetParam().Record) << line;
}

// Leaves the header and the band counts at their defaults, and takes a UV LED value so that a
// negative number can make the round trip too.
HistoryRecord Refused(std::string path, std::string message, int32_t uvLed = 0) {
  HistoryRecord r;
  r.FilePath = std::move(path);
  r.Result = HistoryResult::Refused;
  r.Message = std::move(message);
  r.Operator.UvLedInterval = uvLed;
  r.StartTime = r.EndTime = "2025-02-01T00:00:00.000Z";
  return r;
}

// The sparse counterpart of FullRecord, with no path, header or times. The file tests append it
// second, since it cannot be mistaken for the full record before it.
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
                    // A lambda called on the spot, because the table needs an expression and this
                    // record differs from FullRecord in one field only.
                    HistoryRecord r = FullRecord();
                    r.Result = HistoryResult::Interrupted;
                    return r;
                  }()}),
    [](const auto& row) { return std::string(row.param.Name); });

// The list of results is written out by hand, so a new enumerator is covered only once it is added
// here.
TEST(HistoryLineTest, EveryResultHasItsName) {
  for (const HistoryResult result :
       {HistoryResult::Completed, HistoryResult::EndedByPrinter, HistoryResult::Stopped,
        HistoryResult::Refused, HistoryResult::Interrupted}) {
    EXPECT_EQ(HistoryResultFromName(HistoryResultName(result)), result);
  }
  // The loop passes with whatever spelling both functions share; this pins one name as text.
  EXPECT_EQ(HistoryResultName(HistoryResult::EndedByPrinter), "ended-by-printer");
  // An unknown name gives no value instead of falling back to some result.
  EXPECT_FALSE(HistoryResultFromName("finished"));
}

TEST(HistoryLineTest, BytesThatAreNoUtf8BecomeReplacementCharactersNotABrokenLine) {
  HistoryRecord r = FullRecord();
  // The space after \xfe also ends the hex escape: the letters c, a and f are hex digits and would
  // otherwise be taken into it.
  r.FilePath = "/media/usb/\xff\xfe caf\xe9.prn";  // a Latin-1 name on a FAT stick
  const std::string line = EncodeHistoryLine(r);
  const std::optional<HistoryRecord> back = DecodeHistoryLine(line, nullptr);
  ASSERT_TRUE(back) << line;
  // One replacement character for each bad byte: \xff, \xfe and \xe9 give three, and the ASCII
  // around them stays.
  EXPECT_EQ(back->FilePath, "/media/usb/\uFFFD\uFFFD caf\uFFFD.prn");
  EXPECT_EQ(back->BandsPrinted, r.BandsPrinted) << "the rest of the record is untouched";
}

// The lines fail at different depths: no JSON at all, JSON that is no object, an object without a
// result, and a result with an unknown name.
TEST(HistoryLineTest, LinesThatAreNoRecordAreRefused) {
  for (const char* line : {"", "{", "[1,2]", "{\"kind\":\"print\"}",
                           "{\"kind\":\"print\",\"result\":\"exploded\"}", "not json at all"}) {
    // Declared inside the loop, so a reason left by the line before cannot satisfy the check for
    // this one.
    std::string error;
    EXPECT_FALSE(DecodeHistoryLine(line, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

class HistoryFileTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  // Built from dir_, so it must stay declared after it. Neither data nor halvex exists yet; the
  // first Append has to make both.
  HistoryFile file_{dir_ / "data" / "halvex" / "history.jsonl"};
};

TEST_F(HistoryFileTest, AppendsMakeTheFolderAndTheLastOnesAreRead) {
  // A history not yet begun is reported through its own flag, so a caller can tell it from an
  // empty or unreadable one.
  EXPECT_TRUE(file_.ReadLast(10).Missing) << "no file before the first job";
  for (uint32_t i = 0; i < 5; ++i) {
    HistoryRecord r = FullRecord();
    // The index marks each record, so the checks below can tell which ones came back and in what
    // order.
    r.BandsPrinted = i;
    std::string error;
    ASSERT_TRUE(file_.Append(r, &error)) << error;
  }
  struct stat info {};
  ASSERT_EQ(::stat(file_.Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the operator's record is the operator's alone";

  const HistoryReadResult last = file_.ReadLast(3);
  ASSERT_EQ(last.Records.size(), 3u);
  // Of the records 0 to 4 the last three are 2, 3 and 4, so the first entry is 2 and the last is
  // 4.
  EXPECT_EQ(last.Records[0].BandsPrinted, 2u) << "oldest first";
  EXPECT_EQ(last.Records[2].BandsPrinted, 4u);
  EXPECT_EQ(file_.ReadLast(0).Records.size(), 5u) << "0 reads them all";
}

TEST_F(HistoryFileTest, ATornLineAndForeignLinesAreLeftOutAndCounted) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  {
    std::ofstream out(file_.Path(), std::ios::app | std::ios::binary);
    // The string and the object are never closed, but the newline is there, so the damage ends
    // with this line.
    out << "{\"kind\":\"print\",\"file\":\"/half\n";  // a write cut off by a power loss
    out << "\n";
    out << "# an operator's note\n";
  }
  HistoryRecord second = NozzleCheck();
  ASSERT_TRUE(file_.Append(second, nullptr));
  const HistoryReadResult read = file_.ReadLast(10);
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(read.Records[1], second);
  // Counted are the cut line and the note.
  EXPECT_EQ(read.UnreadableLines, 2u) << "the empty line is no record and no fault either";
}

TEST_F(HistoryFileTest, AHistoryThatCannotBeWrittenSaysWhyAndThrowsNothing) {
  // A folder where the file should be.
  std::filesystem::create_directories(file_.Path());
  std::string error;
  EXPECT_FALSE(file_.Append(FullRecord(), &error));
  // The message has to name the path, so that the operator knows which file is meant.
  EXPECT_NE(error.find(file_.Path().string()), std::string::npos) << error;

  // A file where the folder should be.
  std::ofstream(dir_ / "blocker") << "x";
  // Its parent is a regular file, so the folder can be neither made nor entered.
  HistoryFile blocked(dir_ / "blocker" / "history.jsonl");
  // Without this the message of the first failure would satisfy the check on the second.
  error.clear();
  EXPECT_FALSE(blocked.Append(FullRecord(), &error));
  EXPECT_FALSE(error.empty());

  EXPECT_FALSE(HistoryFile("").Append(FullRecord(), &error));
}

// Numbers of a line are checked against their field's range before anything is done with them:
// one row per field and value, the line built from a good record with that one value replaced.
struct NumberCase {
  const char* Name;
  const char* Key;    // as written in the line, with its quotes
  const char* Value;  // the number's text
  bool Taken;         // whether the line still reads as a record
};

class HistoryNumbers : public ::testing::TestWithParam<NumberCase> {};

// Swaps a single number in the encoded text, since a HistoryRecord could not hold most of these
// values in the first place.
TEST_P(HistoryNumbers, AreRangeCheckedBeforeTheyAreTaken) {
  std::string line = EncodeHistoryLine(FullRecord());
  const std::string key = GetParam().Key;
  // The key is searched with its quotes, so it matches a whole name and not the tail of a longer
  // one.
  const size_t at = line.find(key);
  ASSERT_NE(at, std::string::npos) << line;
  // Relies on the encoder putting no space after the colon. For "printer_time_ms":341884 the key
  // has 17 characters, the colon is at + 17 and the first digit at + 18.
  const size_t start = at + key.size() + 1;  // past the colon
  // The brace covers a number that is the last field of its object, where no comma follows.
  const size_t end = line.find_first_of(",}", start);
  line.replace(start, end - start, GetParam().Value);
  std::string error;
  const std::optional<HistoryRecord> r = DecodeHistoryLine(line, &error);
  EXPECT_EQ(r.has_value(), GetParam().Taken) << line;
  if (!GetParam().Taken) {
    // Asks for this very reason, so a line refused for something else, such as a bad splice, does
    // not pass as a range check.
    EXPECT_NE(error.find("out of range"), std::string::npos) << error;
  } else if (r) {
    // Whatever was taken can be shown: the table does its arithmetic on it.
    EXPECT_FALSE(HistoryTable({*r}).empty());
  }
}

// Most limits are tried from both sides: 4294967295 is taken as a row count and 4294967296 is not.
// The largest uint64 is a valid file size but no printer time. The longest printer time is the
// int64 maximum divided by 1000, so it can still be multiplied by 1000 without overflow.
INSTANTIATE_TEST_SUITE_P(
    Fields, HistoryNumbers,
    ::testing::Values(
        NumberCase{"PrinterTimeAtInt64Max", "\"printer_time_ms\"", "9223372036854775807", false},
        NumberCase{"PrinterTimePastInt64", "\"printer_time_ms\"", "18446744073709551615", false},
        NumberCase{"NegativePrinterTime", "\"printer_time_ms\"", "-1", false},
        NumberCase{"LongestPrinterTime", "\"printer_time_ms\"", "9223372036854775", true},
        NumberCase{"RowCountPast32Bits", "\"row_count\"", "4294967296", false},
        NumberCase{"RowCountAt32Bits", "\"row_count\"", "4294967295", true},
        NumberCase{"NegativeRowBytes", "\"row_bytes\"", "-1", false},
        NumberCase{"BandsPrintedPast32Bits", "\"bands_printed\"", "9223372036854775807", false},
        NumberCase{"NegativeBandsSkipped", "\"bands_skipped\"", "-3", false},
        NumberCase{"UvLedBelowInt32", "\"uv_led_interval\"", "-2147483649", false},
        NumberCase{"UvLedAtInt32Min", "\"uv_led_interval\"", "-2147483648", true},
        NumberCase{"AddWhitePastInt32", "\"add_white_times\"", "2147483648", false},
        NumberCase{"NegativeResends", "\"band_resends\"", "-1", false},
        NumberCase{"LargestFileSize", "\"file_size\"", "18446744073709551615", true},
        NumberCase{"NegativeFileSize", "\"file_size\"", "-5", false}),
    [](const auto& row) { return std::string(row.param.Name); });

struct DurationCase {
  int64_t Ms;
  const char* Text;
};

// Times are cut to whole seconds and not rounded: 3,599,999 ms stays 59:59. Hours appear from
// 3,600,000 ms on, and a negative time reads as zero. For INT64_MAX, 9,223,372,036,854,775 whole
// seconds are 2,562,047,788,015 hours and 775 seconds, hence 12:55 at the end.
TEST(HistoryTableTest, TimesReadAsMinutesOrHoursWhateverTheirSize) {
  for (const DurationCase& c :
       {DurationCase{-5, "0:00"}, DurationCase{999, "0:00"}, DurationCase{61'000, "1:01"},
        DurationCase{3'599'999, "59:59"}, DurationCase{3'600'000, "1:00:00"},
        DurationCase{kMaxHistoryPrinterTimeMs, "2562047788:00:54"},
        DurationCase{INT64_MAX, "2562047788015:12:55"}})
    EXPECT_EQ(HistoryDuration(c.Ms), c.Text) << c.Ms;
}

TEST(HistoryTableTest, EveryRecordIsOneLineOfPlainText) {
  HistoryRecord r = FullRecord();
  r.FilePath = "/tmp/two\nlines\x1b[2J.prn";  // a name that would clear the terminal
  r.Message = "first\nsecond";
  r.Kind = "print\r";
  const std::string table = HistoryTable({FullRecord(), r});
  std::istringstream in(table);
  std::string heading, first, second, extra;
  // The chain stops at the first missing line, so a failure here means fewer than a heading and
  // two records.
  ASSERT_TRUE(std::getline(in, heading) && std::getline(in, first) && std::getline(in, second));
  EXPECT_FALSE(std::getline(in, extra)) << table;
  // rfind with position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(heading.rfind("Started (UTC)", 0), 0u) << heading;
  // The T of the stored time is shown as a space, and the milliseconds and the Z are dropped.
  EXPECT_EQ(first.rfind("2025-01-31 08:15:02  print", 0), 0u) << first;
  // 341,884 ms are 341 whole seconds, which is 5 minutes and 41 seconds.
  EXPECT_NE(first.find("5:41  /home/op/jobs/mug 330ml.prn"), std::string::npos) << first;
  // In a path the line break and the escape character each become a question mark, which leaves
  // [2J as harmless text. In a message the line break becomes a slash between spaces.
  EXPECT_NE(second.find("/tmp/two?lines?[2J.prn: first / second"), std::string::npos) << second;
  EXPECT_EQ(table.find_first_of("\r\x1b"), std::string::npos);
}

// A file that may grow to `limit` bytes for the test's length, as a full disk allows.
class FileSizeLimit {
 public:
  // The limit holds for every file this process writes, so an instance should live only around the
  // one write it is meant for.
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Must come before the limit is lowered: the default action of SIGXFSZ ends the process, and
    // the whole test run with it.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit lower = saved_;
    // Only the soft limit goes down. An unprivileged process cannot raise a lowered hard limit
    // again, so the destructor could not restore it.
    lower.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Undone in reverse order: the signal stays ignored until the old limit is back.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_{};
};

TEST_F(HistoryFileTest, AWriteThatFailsPartWayLeavesTheFileAsItWasAndSaysWhy) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  const std::string before = Contents(file_.Path());
  std::string error;
  {
    // Room for a few bytes more: the line is cut in the middle by the first write.
    FileSizeLimit limit(before.size() + 20);
    // The record's line is longer than the 20 bytes of room, so part of it reaches the file before
    // a write fails, and Append has to take that part back.
    EXPECT_FALSE(file_.Append(NozzleCheck(), &error));
  }
  EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
  // A short write sets no errno, so a message built from it at that point could read "Success";
  // the reason has to come from the write that really failed.
  EXPECT_EQ(error.find("Success"), std::string::npos) << error;
  EXPECT_NE(error.find(file_.Path().string()), std::string::npos) << error;
  EXPECT_EQ(Contents(file_.Path()), before) << "no torn line is left";

  // The limit ended with the block above, so this append has room again.
  ASSERT_TRUE(file_.Append(NozzleCheck(), &error)) << error;
  const HistoryReadResult read = file_.ReadLast(0);
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(read.Records[1], NozzleCheck()) << "the next record is whole";
  EXPECT_EQ(read.UnreadableLines, 0u);
}

TEST_F(HistoryFileTest, ALineTornByAnotherProgramKeepsTheNextRecordApart) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  {
    std::ofstream out(file_.Path(), std::ios::app | std::ios::binary);
    // Unlike a cut line that ends in a newline, this one leaves the file's end in the middle of a
    // line, so the next Append has to start a new line first.
    out << "{\"kind\":\"print\",\"fi";  // a power loss mid-write, no newline
  }
  ASSERT_TRUE(file_.Append(NozzleCheck(), nullptr));
  const HistoryReadResult read = file_.ReadLast(0);
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(read.Records[1], NozzleCheck()) << "not glued onto the torn line";
  EXPECT_EQ(read.UnreadableLines, 1u);
}

TEST_F(HistoryFileTest, FoldersAreMadeForTheOwnerAlone) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  // Both levels are checked, because Append had to make each of them.
  for (const auto& folder : {dir_ / "data", dir_ / "data" / "halvex"}) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(HistoryFileTest, ALineTooLongIsPassedOverAndCounted) {
  ASSERT_TRUE(file_.Append(FullRecord(), nullptr));
  {
    std::ofstream out(file_.Path(), std::ios::app | std::ios::binary);
    // The path alone is as long as the limit, so with its keys and quotes the line is certainly
    // over it.
    out << "{\"kind\":\"print\",\"result\":\"completed\",\"file\":\""
        << std::string(kMaxHistoryLineBytes, 'x') << "\"}\n";
  }
  ASSERT_TRUE(file_.Append(NozzleCheck(), nullptr));
  const HistoryReadResult read = file_.ReadLast(0);
  ASSERT_EQ(read.Records.size(), 2u);
  EXPECT_EQ(read.UnreadableLines, 1u);
  // The reader has to find the end of the long line and go on from there, or this record would be
  // lost with it.
  EXPECT_EQ(read.Records[1], NozzleCheck());
}

// Histories that are not the running user's own regular file: refused for writing and for
// reading, with the reason, nothing written where they point, and no wait on a FIFO.
struct ForeignCase {
  const char* Name;
  const char* Reason;
  // Makes the history path (and what it points at); false when this machine cannot.
  bool (*Make)(const std::filesystem::path& history, const std::filesystem::path& target);
  // When false, only Append is checked for this case and the read is skipped.
  bool CheckedOnRead;
};

// Takes only the parameter interface, because HistoryFileTest already brings ::testing::Test;
// TestWithParam would add it a second time.
class ForeignHistory : public HistoryFileTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignHistory, IsRefusedWithItsReasonAndLeftAlone) {
  // Make places its link, FIFO or file straight into this folder, so the folder has to exist
  // first.
  std::filesystem::create_directories(file_.Path().parent_path());
  const std::filesystem::path target = dir_ / "elsewhere.txt";
  // The unnamed stream closes at the end of the statement, so the text is on disk before Append
  // runs.
  std::ofstream(target) << "precious\n";
  if (!GetParam().Make(file_.Path(), target)) GTEST_SKIP() << "needs root";

  std::string error;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(file_.Append(FullRecord(), &error));
  EXPECT_NE(error.find(GetParam().Reason), std::string::npos) << error;
  // Shows that a link was not followed: a record appended through it would end up in this file.
  EXPECT_EQ(Contents(target), "precious\n");

  if (GetParam().CheckedOnRead) {
    const HistoryReadResult read = file_.ReadLast(0);
    EXPECT_NE(read.Error.find(GetParam().Reason), std::string::npos) << read.Error;
    EXPECT_TRUE(read.Records.empty());
  }
  // Opening a FIFO normally blocks until the other end is opened, and nothing here opens it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << "no wait";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ForeignHistory,
    ::testing::Values(ForeignCase{"SymbolicLink", "is a symbolic link",
                                  [](const auto& history, const auto& target) {
                                    std::filesystem::create_symlink(target, history);
                                    return true;
                                  },
                                  true},
                      ForeignCase{"DanglingLink", "is a symbolic link",
                                  [](const auto& history, const auto& target) {
                                    // Nothing exists under this name, so following the link would
                                    // create a new file elsewhere.
                                    std::filesystem::create_symlink(target.string() + ".new",
                                                                    history);
                                    return true;
                                  },
                                  false},
                      ForeignCase{"Fifo", "is not a regular file",
                                  [](const auto& history, const auto&) {
                                    return ::mkfifo(history.c_str(), 0600) == 0;
                                  },
                                  true},
                      ForeignCase{"AnotherUsersFile", "belongs to another user",
                                  [](const auto& history, const auto&) {
                                    // The file has to exist before it can be given to another
                                    // user.
                                    std::ofstream(history) << "";
                                    // Only root may give a file away; for anyone else this returns
                                    // false and the test is skipped.
                                    return ::geteuid() == 0 &&
                                           ::chown(history.c_str(), 65534, 65534) == 0;
                                  },
                                  true},
                      ForeignCase{"LinkedFolder", "is a symbolic link",
                                  [](const auto& history, const auto&) {
                                    const auto folder = history.parent_path();
                                    const auto real = folder.parent_path() / "real";
                                    // Works because the folder is still empty; the link takes its
                                    // name afterwards, so the history path stays the same while
                                    // its parent has become a link.
                                    std::filesystem::remove(folder);
                                    std::filesystem::create_directory(real);
                                    std::filesystem::create_directory_symlink(real, folder);
                                    return true;
                                  },
                                  false},
                      ForeignCase{"AnotherUsersFolder", "belongs to another user",
                                  [](const auto& history, const auto&) {
                                    // The test runs as root here, whom permissions would not stop,
                                    // so the refusal has to come from the ownership check.
                                    return ::geteuid() == 0 &&
                                           ::chown(history.parent_path().c_str(), 65534, 65534) ==
                                               0;
                                  },
                                  false}),
    [](const auto& row) { return std::string(row.param.Name); });

// The environment decides where the history lives; each case sets and restores it.
struct PathCase {
  const char* Name;
  const char* XdgDataHome;  // nullptr: unset
  const char* Home;         // nullptr: unset
  const char* Expected;     // nullptr: the password database's home
};

class DefaultHistoryPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  // Saves before the test body changes anything; TearDown also runs after a failed assertion, so
  // the old values always return.
  void SetUp() override {
    Save("XDG_DATA_HOME", xdg_);
    Save("HOME", home_);
  }
  void TearDown() override {
    Restore("XDG_DATA_HOME", xdg_);
    Restore("HOME", home_);
  }
  // A null pointer and an empty string are different cases: the first removes the variable, the
  // second leaves it set to nothing, which the table also tries.
  static void Set(const char* name, const char* value) {
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }

 private:
  static void Save(const char* name, std::optional<std::string>& slot) {
    // Copied into a string at once, since a later setenv or unsetenv may invalidate the pointer
    // from getenv. A variable that was unset leaves the slot empty.
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& slot) {
    // An empty slot removes the variable instead of setting it to an empty string.
    Set(name, slot ? slot->c_str() : nullptr);
  }
  std::optional<std::string> xdg_;
  std::optional<std::string> home_;
};

TEST_P(DefaultHistoryPathTest, FollowsTheBaseDirectoryRules) {
  Set("XDG_DATA_HOME", GetParam().XdgDataHome);
  Set("HOME", GetParam().Home);
  // Called only after both variables are set, as the result depends on the environment at this
  // moment.
  const std::filesystem::path path = DefaultHistoryPath();
  // Without either variable the result depends on the account running the test, so only its ending
  // can be checked, and an empty path is accepted too.
  if (GetParam().Expected != nullptr) {
    EXPECT_EQ(path, std::filesystem::path(GetParam().Expected));
  } else {
    // Whatever the account's home is, the file sits in its data folder.
    EXPECT_TRUE(path.empty() || path.string().ends_with("/.local/share/halvex/history.jsonl"))
        << path;
  }
}

// XDG_DATA_HOME wins only when it holds an absolute path. A relative or empty value counts as
// unset, and the path then falls back to .local/share under HOME.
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
