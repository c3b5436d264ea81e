// SPDX-License-Identifier: Apache-2.0
#include "settings/step_settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using Steps = std::array<int32_t, kStepCount>;

// Written out as numbers and not taken from kStepKeys, so that a changed default text there makes
// the tests fail. The order is that of the table: positions 6 and 7, for example, are the two
// 8-pass sharp-edge steps.
constexpr Steps kDefaults = {20592, 10224, 17136, 8496, 14544, 7344, 11448, 5688,
                             10296, 5112,  9288,  4680, 9390,  4666, 8583,  4378,
                             7891,  3974,  6084,  2988, 5724,  2844, 5436,  2700};

// The file as the defaults are written: the section header, then the 24 keys in table order.
std::string DefaultFileText() {
  std::string text = "[Y motor step setting]\n";
  // Plain "\n" line ends; the first-start test compares the written file with this text byte by
  // byte.
  for (const auto& k : kStepKeys) text += std::string(k.Key) + "=" + std::string(k.Default) + "\n";
  return text;
}

// A section of `count` entries "key<i>=<value(i)>".
std::string NumberedSection(size_t count, int32_t (*value)(size_t)) {
  std::string text = "[Y motor step setting]\n";
  for (size_t i = 0; i < count; ++i)
    text += "key" + std::to_string(i) + "=" + std::to_string(value(i)) + "\n";
  return text;
}

// Gives 100 for position 0 and 2400 for position 23. No entry is 0, so a position without an entry
// can be told from one that was read.
int32_t Hundreds(size_t i) {
  return static_cast<int32_t>(100 * (i + 1));
}

// Each test puts a file at path_ or leaves it missing, calls Load() and compares the steps. Load()
// can be called again in the same test, since it resets the table first.
class StepSettingsTest : public ::testing::Test {
 protected:
  // Binary mode keeps carriage returns, NULs and other bytes as the test gives them. An existing
  // file is replaced, and the stream closes on return, so a following Load() sees the whole text.
  void Write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  // A missing file reads as an empty string, the same as an empty file.
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Steps Load() {
    table_.Steps.fill(-1);  // every position must be written by the load
    settings_.LoadStepSettings();
    return table_.Steps;
  }

  // The order matters: path_ is made from dir_, and settings_ from table_ and path_.
  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "cylinder.ini";
  StepTable table_;
  StepSettings settings_{table_, path_};
};

TEST_F(StepSettingsTest, FirstStartWritesTheDefaultsAndTakesThem) {
  EXPECT_EQ(Load(), kDefaults);
  EXPECT_EQ(Contents(), DefaultFileText());
  // The next start reads the file it wrote.
  EXPECT_EQ(Load(), kDefaults);
}

TEST_F(StepSettingsTest, MissingFolderGivesTheDefaultsAndCreatesNothing) {
  // The folder does not exist, so the defaults cannot be saved; they must still reach the table.
  // This second StepSettings fills the same table_ as the fixture's own.
  StepSettings settings(table_, dir_ / "quorvane" / "cylinder.ini");
  settings.LoadStepSettings();
  EXPECT_EQ(table_.Steps, kDefaults);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "quorvane"));
}

TEST_F(StepSettingsTest, ValuesLandByPositionNotByKey) {
  std::string text = DefaultFileText();
  // Swap the lines of positions 6 and 7.
  const std::string six = "8PASS KCMY/WW/VV Sharp edges stepping=11448\n";
  const std::string seven = "8PASS KCMY+WW/WW+KCMY Sharp edges stepping=5688\n";
  // One replacement covers both lines, which works because they follow each other directly in the
  // default text.
  text.replace(text.find(six), six.size() + seven.size(), seven + six);
  Write(text);
  Steps expected = kDefaults;
  // The keys move with their values and are not looked at: position 6 now gets 5688 and position 7
  // gets 11448.
  std::swap(expected[6], expected[7]);
  EXPECT_EQ(Load(), expected);
}

TEST_F(StepSettingsTest, AnExistingFileIsNeverRewritten) {
  const std::string text = "[Y motor step setting]\r\na=1\r\n";
  Write(text);
  // Positions without an entry are 0. The defaults are for a missing file and do not fill the gaps
  // of one that exists.
  Steps expected{};
  expected[0] = 1;
  EXPECT_EQ(Load(), expected);
  EXPECT_EQ(Contents(), text);
}

struct ValueRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ValueRow& r) { return os << r.Name; }
  std::string Text;
  int32_t Value;
};

class StepValueTest : public StepSettingsTest, public ::testing::WithParamInterface<ValueRow> {};

// Runs each text twice, through the parser alone and through a file, to show that reading the
// entry does not change the outcome.
TEST_P(StepValueTest, ParsesTheLeadingSignedNumber) {
  EXPECT_EQ(ParseLeadingInteger(GetParam().Text), GetParam().Value);
  // And the same through the file, at position 0.
  Write("[Y motor step setting]\nk=" + GetParam().Text + "\n");
  EXPECT_EQ(Load()[0], GetParam().Value);
}

// Leading blanks and tabs are skipped, one sign is allowed, and the number ends at the first
// character that is not a digit, so "12 34" gives 12. Without digits the result is 0. Values
// outside int32_t stop at the nearest limit instead of wrapping: "-2147483649" gives -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Table, StepValueTest,
    ::testing::Values(ValueRow{"Plain", "4680", 4680}, ValueRow{"TrailingLetters", "4680abc", 4680},
                      ValueRow{"BlankMinus", " -12", -12}, ValueRow{"Plus", "+7", 7},
                      ValueRow{"Tab", "\t33", 33}, ValueRow{"LettersOnly", "abc", 0},
                      ValueRow{"Empty", "", 0}, ValueRow{"SignOnly", "-", 0},
                      ValueRow{"BlankInsideNumber", "12 34", 12},
                      ValueRow{"Int32Max", "2147483647", std::numeric_limits<int32_t>::max()},
                      ValueRow{"PastInt32Max", "99999999999999999999",
                               std::numeric_limits<int32_t>::max()},
                      ValueRow{"Int32Min", "-2147483648", std::numeric_limits<int32_t>::min()},
                      ValueRow{"PastInt32Min", "-2147483649", std::numeric_limits<int32_t>::min()}),
    [](const auto& p) { return std::string(p.param.Name); });

// Expected lists all 24 positions; those a row leaves out are zero.
struct SectionRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const SectionRow& r) { return os << r.Name; }
  std::string Text;
  Steps Expected;
};

class StepSectionTest : public StepSettingsTest,
                        public ::testing::WithParamInterface<SectionRow> {};

TEST_P(StepSectionTest, ReadsTheSectionPositionally) {
  Write(GetParam().Text);
  EXPECT_EQ(Load(), GetParam().Expected);
  EXPECT_EQ(Contents(), GetParam().Text);  // never rewritten, completed or corrected
}

Steps Shifted() {
  // A plain text line inserted before the 8-pass lines: it takes the next entry's text as its
  // value ("8PASS ..." gives 8) and consumes it; every later position takes the entry one
  // further down, which here is the line of its own key again.
  Steps s = kDefaults;
  // The value 11448 is lost, since its line was consumed as the text of the note. Position 7 reads
  // 5688 from its own line again.
  s[6] = 8;
  return s;
}

std::string WithPlainLineBefore8Pass() {
  std::string text = DefaultFileText();
  // The text searched for occurs first in the line of position 6, so the note lands directly
  // before it.
  text.insert(text.find("8PASS KCMY/WW/VV Sharp"), "a note without an equals sign\n");
  return text;
}

// n may be at most kStepCount, the size of the array. The positions from n on stay 0.
Steps FirstN(size_t n) {
  Steps s{};
  for (size_t i = 0; i < n; ++i) s[i] = Hundreds(i);
  return s;
}

// An existing file without the section gives zeros and not the defaults, and the next header ends
// a section. Entries past the 24th are ignored. A line starting with ";" still takes a position,
// while a byte order mark before the header is skipped. In LongFirstLine the cut entry has no
// value and "b=6" is never reached, so all steps are 0; in LongValue the digits that were read
// already exceed int32_t and give its maximum.
INSTANTIATE_TEST_SUITE_P(
    Table, StepSectionTest,
    ::testing::Values(
        SectionRow{"EmptyFile", "", Steps{}}, SectionRow{"NoSection", "[Other]\na=1\n", Steps{}},
        SectionRow{"EmptySection", "[Y motor step setting]\n[Next]\na=1\n", Steps{}},
        SectionRow{"EntryWithoutEquals", WithPlainLineBefore8Pass(), Shifted()},
        SectionRow{"ThirtyEntries", NumberedSection(30, Hundreds), FirstN(24)},
        SectionRow{"TenEntries", NumberedSection(10, Hundreds), FirstN(10)},
        SectionRow{"CrLf", "[Y motor step setting]\r\na=5\r\nb=6\r\n", Steps{5, 6}},
        SectionRow{"CommentLinesAreEntries", "[Y motor step setting]\n;a=5\nb=6\n", Steps{5, 6}},
        SectionRow{"ByteOrderMark", "\xEF\xBB\xBF[Y motor step setting]\r\na=5\r\nb=6\r\n",
                   Steps{5, 6}},
        SectionRow{"CrOnlyLineEnds", "[Y motor step setting]\ra=5\rb=6\r", Steps{5, 6}},
        // An entry of 100,000 characters fills the section buffer: the read stops at its end.
        SectionRow{"LongFirstLine",
                   "[Y motor step setting]\n" + std::string(100000, 'x') + "\nb=6\n", Steps{}},
        SectionRow{"LongValue", "[Y motor step setting]\na=" + std::string(100000, '7') + "\nb=6\n",
                   Steps{std::numeric_limits<int32_t>::max()}}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(StepSettingsTest, EntriesPastTheBufferReadAsZero) {
  // 24 entries of 1,000 characters each: the 20,000-byte buffer holds the first 19 whole and
  // part of the 20th.
  std::string text = "[Y motor step setting]\n";
  for (int i = 0; i < 24; ++i) text += "k=" + std::to_string(i + 1) + std::string(997, ' ') + "\n";
  Write(text);
  const Steps steps = Load();
  // The 20th entry is cut within its trailing blanks, after its number, so it still reads 20.
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(steps[i], static_cast<int32_t>(i + 1)) << i;
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(steps[i], 0) << i;
}

TEST_F(StepSettingsTest, ALongSectionIsReadAsTheBufferHoldsIt) {
  // Entries of 999 bytes, 1,000 with their ends: the 20,000-byte buffer (two of them its final
  // NULs) holds 19 whole and 998 bytes of the 20th, and nothing of the rest.
  std::string text = "[Y motor step setting]\n";
  for (int i = 0; i < 24; ++i) {
    const std::string number = std::to_string(i + 1);
    // The padding shrinks as the number grows: "k=", 997 characters and the line end make 1,000
    // bytes for one-digit and two-digit numbers alike.
    text += "k=" + number + std::string(997 - number.size(), ' ') + "\n";
  }
  text += std::string(1 << 20, 'x');  // past the section's end: never needed
  Write(text);
  const Steps steps = Load();
  for (size_t i = 0; i < 20; ++i) EXPECT_EQ(steps[i], static_cast<int32_t>(i + 1)) << i;
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(steps[i], 0) << i;
  // A section that was cut short still counts as read from the file.
  EXPECT_EQ(table_.Source, StepSource::File);
}

// An empty ProblemHas means that Problem must be empty too; otherwise it names a part of the
// message and the steps must all be 0.
struct SourceRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const SourceRow& r) { return os << r.Name; }
  std::function<void(const std::filesystem::path&)> Make;  // puts something at the path, or nothing
  StepSource Source;
  std::string ProblemHas;  // in the table's Problem
};

class StepSourceTest : public StepSettingsTest, public ::testing::WithParamInterface<SourceRow> {};

TEST_P(StepSourceTest, SaysWhereTheStepsCameFrom) {
  // The row without a file passes nullptr, which makes an empty std::function; calling that would
  // throw.
  if (GetParam().Make) GetParam().Make(path_);
  // A blocking open of a pipe without a writer never returns: the alarm ends such a test.
  ::alarm(10);
  Load();
  ::alarm(0);
  EXPECT_EQ(table_.Source, GetParam().Source);
  // The path is recorded in every case, also when nothing could be read from it, so that a later
  // message can name the file.
  EXPECT_EQ(table_.Path, path_);
  if (GetParam().ProblemHas.empty()) {
    EXPECT_EQ(table_.Problem, "");
  } else {
    EXPECT_NE(table_.Problem.find(GetParam().ProblemHas), std::string::npos) << table_.Problem;
    // Something unreadable at the path gives zeros, unlike a missing file, which gives the
    // defaults. Load() filled the table with -1 before, so the zeros were written by the load.
    EXPECT_EQ(table_.Steps, Steps{});
  }
}

void WriteText(const std::filesystem::path& p, const std::string& text) {
  // The unnamed stream is destroyed at the end of the statement, which closes the file before the
  // load opens it.
  std::ofstream(p, std::ios::binary) << text;
}

// The last two rows would hang a plain read: a pipe without a writer blocks on opening, and
// /dev/zero has no end. The device is reached through a symbolic link, so the problem has to
// describe the link's target and not the link.
INSTANTIATE_TEST_SUITE_P(
    Table, StepSourceTest,
    ::testing::Values(
        SourceRow{"NoFileGivesTheDefaults", nullptr, StepSource::Defaults, ""},
        SourceRow{"Section", [](const auto& p) { WriteText(p, "[Y motor step setting]\na=1\n"); },
                  StepSource::File, ""},
        SourceRow{"EmptySection", [](const auto& p) { WriteText(p, "[Y motor step setting]\n"); },
                  StepSource::File, ""},
        SourceRow{"EmptyFile", [](const auto& p) { WriteText(p, ""); }, StepSource::NoSection, ""},
        SourceRow{"OtherSection", [](const auto& p) { WriteText(p, "[Other]\na=1\n"); },
                  StepSource::NoSection, ""},
        SourceRow{"Folder", [](const auto& p) { std::filesystem::create_directory(p); },
                  StepSource::Unreadable, "it is a folder"},
        SourceRow{"NamedPipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                  StepSource::Unreadable, "named pipe"},
        SourceRow{"EndlessDevice",
                  [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
                  StepSource::Unreadable, "device"}),
    [](const auto& p) { return std::string(p.param.Name); });

// Problem is what the load would have left in the table; Expected is the complete message for
// position 6.
struct ZeroStepRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ZeroStepRow& r) { return os << r.Name; }
  StepSource Source;
  std::string Problem;
  std::string Expected;
};

class ZeroFeedStepTest : public ::testing::TestWithParam<ZeroStepRow> {};

TEST_P(ZeroFeedStepTest, NamesTheKeyTheFileAndTheCause) {
  StepTable table;
  table.Source = GetParam().Source;
  table.Path = "/etc/quorvane/cylinder.ini";
  table.Problem = GetParam().Problem;
  // Only position 7 gets a step. It must give no problem, while position 6, still 0, gives the
  // message, so the answer depends on the position asked for and not on the table as a whole.
  table.Steps[7] = 5688;
  EXPECT_EQ(ZeroFeedStepProblem(table, 7), std::nullopt);
  EXPECT_EQ(ZeroFeedStepProblem(table, 6), GetParam().Expected);
}

// The part that all causes share. It names the key of position 6 as the file spells it, without
// the equals sign.
const std::string kZeroSix =
    "the feed step for \"8PASS KCMY/WW/VV Sharp edges stepping\" reads 0 from "
    "/etc/quorvane/cylinder.ini; the cylinder would not advance";

// A cause in brackets follows only when the zero does not come from an entry: the section is
// missing or the file could not be read. A 0 from a section that was read needs no more than the
// shared part.
INSTANTIATE_TEST_SUITE_P(
    Table, ZeroFeedStepTest,
    ::testing::Values(
        ZeroStepRow{"ValueOfZero", StepSource::File, "", kZeroSix},
        ZeroStepRow{"NoSection", StepSource::NoSection, "",
                    kZeroSix + " (the file has no [Y motor step setting] section)"},
        ZeroStepRow{"Unreadable", StepSource::Unreadable, "it is a folder, not a regular file",
                    kZeroSix + " (the file cannot be read: it is a folder, not a regular file)"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(StepSettingsTest, BinaryFileGivesNumbersOrZeroAndNoCrash) {
  std::string text = "[Y motor step setting]\n";
  // 37 is odd, so 256 steps in a row pass through every byte value once, and the 4,096 bytes hold
  // each of them 16 times, among them NUL, line ends, "[" and "=". The steps are not compared
  // here; the load only has to return.
  for (int i = 0; i < 4096; ++i) text += static_cast<char>((i * 37 + 11) % 256);
  Write(text);
  Load();
  // NULs inside entries end them early in the section buffer; what follows reads as text.
  constexpr char kNuls[] = "[Y motor step setting]\n\0=\0\n=9\n";
  // The length is given because a string built from the pointer alone would end at the first inner
  // NUL. The 1 taken off is the literal's own final NUL.
  Write(std::string(kNuls, sizeof kNuls - 1));
  EXPECT_EQ(Load(), Steps{});
}

}  // namespace
}  // namespace halvex
