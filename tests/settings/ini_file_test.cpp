// SPDX-License-Identifier: Apache-2.0
#include "settings/ini_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using Lines = std::vector<std::string>;

class IniFileTest : public ::testing::Test {
 protected:
  void Write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary);
    out << text;
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t FilesInFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.Path())) ++n;
    return n;
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "settings.ini";
  IniFile ini_{path_};
};

struct ReadRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ReadRow& r) { return os << r.Name; }
  std::string Text;
  Lines Expected;
};

class IniReadTest : public IniFileTest, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(IniReadTest, HandsBackTheSectionsLinesAsTheyStand) {
  Write(GetParam().Text);
  EXPECT_EQ(ini_.ReadSection("Main"), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniReadTest,
    ::testing::Values(
        ReadRow{"Lf", "[Main]\na=1\nb=2\n", {"a=1", "b=2"}},
        ReadRow{"CrLf", "[Main]\r\na=1\r\nb=2\r\n", {"a=1", "b=2"}},
        ReadRow{"NoFinalLineEnd", "[Main]\na=1\nb=2", {"a=1", "b=2"}},
        ReadRow{"CommentsAndLinesWithoutEqualsAreEntries",
                "[Main]\n; note\nplain text\na=1\n",
                {"; note", "plain text", "a=1"}},
        ReadRow{"BlankLinesAreSkipped", "[Main]\n\n  \t\na=1\r\n\r\nb=2\n", {"a=1", "b=2"}},
        ReadRow{"OtherSectionsAreLeftOut", "[Before]\nx=0\n[Main]\na=1\n[After]\ny=9\n", {"a=1"}},
        ReadRow{"SectionNameWithoutRegardToCaseOrBlanks", "  [ main ]  \na=1\n", {"a=1"}},
        ReadRow{"FirstOfTwoSections", "[Main]\na=1\n[Main]\nb=2\n", {"a=1"}},
        ReadRow{"BlanksInsideLinesStay", "[Main]\n  a = 1 \n", {"  a = 1 "}},
        ReadRow{"NoSuchSection", "[Other]\na=1\n", {}}, ReadRow{"EmptyFile", "", {}},
        ReadRow{"EmptySection", "[Main]\n[Next]\na=1\n", {}},
        // As Windows editors save: a UTF-8 byte-order mark before the first line.
        ReadRow{"ByteOrderMark", "\xEF\xBB\xBF[Main]\r\na=1\r\n", {"a=1"}},
        ReadRow{"ByteOrderMarkOnlyAtTheStart",
                "[Main]\n\xEF\xBB\xBF"
                "a=1\n",
                {"\xEF\xBB\xBF"
                 "a=1"}},
        ReadRow{"CrOnlyLineEnds", "[Main]\ra=1\rb=2\r[Next]\rc=3\r", {"a=1", "b=2"}},
        ReadRow{"MixedLineEnds", "[Main]\ra=1\r\nb=2\nc=3", {"a=1", "b=2", "c=3"}},
        ReadRow{"HeaderLongerThanItsName", "[Main]  ; the settings\na=1\n", {"a=1"}}),
    [](const auto& p) { return std::string(p.param.Name); });

struct BoundedRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const BoundedRow& r) { return os << r.Name; }
  std::string Text;
  size_t Limit;
  Lines Expected;
  bool Found;
};

class IniBoundedReadTest : public IniFileTest, public ::testing::WithParamInterface<BoundedRow> {};

TEST_P(IniBoundedReadTest, TakesLinesUntilTheyHoldTheLimit) {
  Write(GetParam().Text);
  const SectionRead read = ini_.ReadSection("Main", GetParam().Limit);
  EXPECT_EQ(read.Lines, GetParam().Expected);
  EXPECT_EQ(read.Found, GetParam().Found);
  EXPECT_EQ(read.Error, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniBoundedReadTest,
    ::testing::Values(
        // Each line counts one byte more for its end.
        BoundedRow{"AllFit", "[Main]\na=1\nb=2\n", 8, {"a=1", "b=2"}, true},
        BoundedRow{"LastLineCut", "[Main]\na=1\nb=22\nc=3\n", 7, {"a=1", "b=2"}, true},
        BoundedRow{"FullAfterALine", "[Main]\na=1\nb=2\n", 4, {"a=1"}, true},
        BoundedRow{"LongFirstLineCut",
                   "[Main]\n" + std::string(50, 'x') + "\nb=2\n",
                   10,
                   {std::string(10, 'x')},
                   true},
        // A cut line is still judged whole: blanks then text is no blank line.
        BoundedRow{"BlanksBeforeTextPastTheLimit",
                   "[Main]\n" + std::string(20, ' ') + "a=1\n",
                   10,
                   {std::string(10, ' ')},
                   true},
        // A header whose "]" lies past what is kept still ends the section.
        BoundedRow{"LongHeaderEndsTheSection",
                   "[Main]\na=1\n[" + std::string(50, 'n') + "]\nb=2\n",
                   10,
                   {"a=1"},
                   true},
        BoundedRow{"LongLineBeforeTheSection",
                   std::string(100000, 'z') + "\n[Main]\na=1\n",
                   10,
                   {"a=1"},
                   true},
        // The name is read whole, whatever blanks pad it.
        BoundedRow{"HeaderPaddedWithBlanks",
                   "[" + std::string(30000, ' ') + "main" + std::string(30000, '\t') + "]\na=1\n",
                   10,
                   {"a=1"},
                   true},
        BoundedRow{"HeaderNameTooLongNamesNoSection",
                   "[Main" + std::string(30000, 'n') + "]\na=1\n",
                   10,
                   {},
                   false},
        BoundedRow{"Missing", "[Other]\na=1\n", 10, {}, false},
        BoundedRow{"EmptySectionIsFound", "[Main]\n\n[Other]\na=1\n", 10, {}, true}),
    [](const auto& p) { return std::string(p.param.Name); });

// The bytes this process has read so far, as the kernel counts them.
uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(IniFileTest, ABoundedReadStopsOnceTheSectionIsRead) {
  // 16 MB after a section that ends early and after one that fills the limit: neither is read.
  const std::string tail(16 << 20, 'q');
  for (const std::string& text : {"[Main]\na=1\n[Next]\n" + tail, "[Main]\n" + tail}) {
    Write(text);
    const uint64_t before = BytesRead();
    const SectionRead read = ini_.ReadSection("Main", 20000);
    const uint64_t read_bytes = BytesRead() - before;
    EXPECT_TRUE(read.Found);
    EXPECT_LT(read_bytes, 1u << 20) << "read " << read_bytes << " bytes for a small section";
  }
}

struct NotAFileRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const NotAFileRow& r) { return os << r.Name; }
  std::function<void(const std::filesystem::path&)> Make;
  std::string ErrorHas;
};

class IniNotAFileTest : public IniFileTest, public ::testing::WithParamInterface<NotAFileRow> {};

TEST_P(IniNotAFileTest, IsRefusedAtOnceWithTheReason) {
  GetParam().Make(path_);
  // A blocking open of a pipe without a writer never returns: the alarm ends such a test.
  ::alarm(10);
  const SectionRead read = ini_.ReadSection("Main", 20000);
  const Lines unbounded = ini_.ReadSection("Main");
  const bool written = ini_.WriteEntries("Main", {{"a", "1"}});
  ::alarm(0);
  EXPECT_TRUE(read.Lines.empty());
  EXPECT_FALSE(read.Found);
  EXPECT_NE(read.Error.find(GetParam().ErrorHas), std::string::npos) << read.Error;
  EXPECT_TRUE(unbounded.empty());
  EXPECT_FALSE(written) << "what cannot be read is not replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniNotAFileTest,
    ::testing::Values(
        NotAFileRow{"NamedPipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
                    "named pipe"},
        NotAFileRow{"Folder", [](const auto& p) { std::filesystem::create_directory(p); },
                    "folder"},
        NotAFileRow{"EndlessDevice",
                    [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
                    "device"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(IniFileTest, MissingFileReadsAsNoEntries) {
  EXPECT_TRUE(ini_.ReadSection("Main").empty());
}

TEST_F(IniFileTest, WritesANewFileAsHeaderAndOneLinePerKeyInOrder) {
  ASSERT_TRUE(ini_.WriteEntries("Main", {{"b", "2"}, {"a", "1"}, {"c d", "x y"}}));
  EXPECT_EQ(Contents(), "[Main]\nb=2\na=1\nc d=x y\n");
  EXPECT_EQ(FilesInFolder(), 1u);  // no temporary file left behind
}

TEST_F(IniFileTest, WriteReplacesKeysAndKeepsEveryOtherLine) {
  Write("; top\r\n[Other]\r\nk=v\r\n\r\n[main]\r\n; keep\r\nA=old\r\nb=2\r\n\r\n[Last]\r\nz=1\r\n");
  ASSERT_TRUE(ini_.WriteEntries("Main", {{"a", "new"}, {"c", "3"}}));
  EXPECT_EQ(Contents(), "; top\n[Other]\nk=v\n\n[main]\n; keep\na=new\nb=2\nc=3\n\n[Last]\nz=1\n");
}

TEST_F(IniFileTest, WriteAddsAMissingSectionAtTheEnd) {
  Write("[Other]\nk=v\n");
  ASSERT_TRUE(ini_.WriteEntries("Main", {{"a", "1"}}));
  EXPECT_EQ(Contents(), "[Other]\nk=v\n[Main]\na=1\n");
  EXPECT_EQ(ini_.ReadSection("Main"), Lines{"a=1"});
}

TEST_F(IniFileTest, WriteIntoAMissingFolderFailsAndCreatesNothing) {
  const IniFile ini(dir_ / "missing" / "settings.ini");
  EXPECT_FALSE(ini.WriteEntries("Main", {{"a", "1"}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

TEST_F(IniFileTest, FailedReplaceLeavesWhatWasThereAndNoTemporaryFile) {
  // A folder where the file should be: the rename fails after the temporary file was written.
  std::filesystem::create_directory(path_);
  std::ofstream(path_ / "inside") << "kept";
  EXPECT_FALSE(ini_.WriteEntries("Main", {{"a", "1"}}));
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_TRUE(std::filesystem::exists(path_ / "inside"));
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(IniFileTest, LongAndBinaryLinesComeBackWhole) {
  const std::string longLine(100000, 'x');
  std::string binary = "k=";
  for (int c = 1; c < 256; ++c)
    if (c != '\n' && c != '\r') binary += static_cast<char>(c);
  binary += std::string(1, '\0') + "tail";
  Write("[Main]\n" + longLine + "\n" + binary + "\n");
  EXPECT_EQ(ini_.ReadSection("Main"), (Lines{longLine, binary}));
}

}  // namespace
}  // namespace halvex
