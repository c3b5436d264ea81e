#include "settings/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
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
        ReadRow{"EmptySection", "[Main]\n[Next]\na=1\n", {}}),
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
