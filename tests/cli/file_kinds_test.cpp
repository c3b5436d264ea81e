// SPDX-License-Identifier: Apache-2.0
// What info, print and nozzle-check --file do with a path that is no print file, and make-prn
// with such a picture: a folder, a named pipe, nothing, a link loop or a file that cannot be read.
// Each ends at once with exit 2 and the reason, never waiting on a pipe; a link to a print file
// is read as the file.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/step_settings.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

namespace fs = std::filesystem;

// A hang is what these runs guard against; a sound run takes well under a second.
constexpr int kRunLimitSeconds = 20;

// One row of a table that two tests share. `Make` puts the thing under test at the given path, and
// `Reason` is the tail of the message; the picture test looks for the same tail behind "cannot
// read the image PATH: ".
struct PathKind {
  const char* Name;
  std::function<void(const fs::path&)> Make;
  const char* Reason;  // what stderr says after "cannot open 'PATH': "
  // Set for a row that rests on permission bits; the tests skip it when the effective user is
  // root, whom those bits do not stop.
  bool NeedsNonRoot = false;
};

struct CommandKind {
  const char* Name;
  // `Run` swaps an element only when the whole of it equals "FILE", so the word inside a longer
  // argument stays as it is.
  std::vector<std::string> Args;  // "FILE" stands for the path
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the struct as raw bytes.
void PrintTo(const PathKind& k, std::ostream* os) {
  *os << k.Name;
}
void PrintTo(const CommandKind& c, std::ostream* os) {
  *os << c.Name;
}

// A null `Make` leaves the path empty. Calling an empty std::function throws, so the tests check
// it first.
const PathKind kPathKinds[] = {
    {"Missing", nullptr, "no such file"},
    {"Folder", [](const fs::path& p) { fs::create_directory(p); },
     "it is a folder, not a regular file"},
    {"NamedPipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
     "it is a named pipe (FIFO), not a regular file"},
    {"LinkLoop",
     [](const fs::path& p) {
       // Both targets are bare names, resolved in the folder of the link: job.prn leads to
       // job.prn.other, which leads back to job.prn. create_symlink does not need its target to
       // exist, so the first link can be made before the second.
       fs::create_symlink(p.filename().string() + ".other", p);
       fs::create_symlink(p.filename(), p.string() + ".other");
     },
     "its symbolic links form a loop"},
    {"Unreadable",
     [](const fs::path& p) {
       // The content is written before the permissions go, as a user other than root could not
       // open the file for writing afterwards.
       PrnWriter(EightPassHeader(1000, 1)).WriteTo(p);
       fs::permissions(p, fs::perms::none);
     },
     "permission denied", true},
};

const CommandKind kCommands[] = {
    {"Info", {"info", "FILE"}},
    {"Print", {"print", "FILE", "--printer", "virtual"}},
    {"NozzleCheckFile", {"nozzle-check", "--printer", "virtual", "--file", "FILE"}},
};

// Gives each test a folder of its own and points XDG_DATA_HOME into it. The child inherits this
// process's environment, so its history lands in that folder and not in the user's. The variable
// is process-wide, so the destructor has to put it back for later tests.
class FileKinds : public testing::Test {
 protected:
  // The old value is copied into a string before setenv, which may invalidate the pointer that
  // getenv returned.
  FileKinds() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  ~FileKinds() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // Turns a pattern into arguments and runs them under the time limit. {"print", "FILE",
  // "--printer", "virtual"} becomes print DIR/job.prn --printer virtual --settings
  // DIR/cylinder.ini. The pattern must not be empty, since its first element decides whether
  // --settings is added.
  BoundedCliRun Run(const std::vector<std::string>& pattern, const fs::path& file) {
    std::vector<std::string> args;
    for (const auto& a : pattern) args.push_back(a == "FILE" ? file.string() : a);
    if (args[0] != "info") {
      args.push_back("--settings");
      args.push_back((dir_ / "cylinder.ini").string());
    }
    return RunHalvexCliWithin(dir_, args, kRunLimitSeconds);
  }

  TempDir dir_;
  // Empty when the variable was not set at all, which the destructor restores by unsetting it; a
  // variable set to an empty string is kept apart from that.
  std::optional<std::string> saved_;
};

class PathsThatAreNoPrintFile
    : public FileKinds,
      public testing::WithParamInterface<std::tuple<PathKind, CommandKind>> {};

TEST_P(PathsThatAreNoPrintFile, EndAtOnceWithTheReason) {
  const auto& [kind, command] = GetParam();
  if (kind.NeedsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path file = dir_ / "job.prn";
  if (kind.Make) kind.Make(file);
  const BoundedCliRun r = Run(command.Args, file);
  // Fatal, because a killed run keeps ExitCode -1 and the checks below would only add noise.
  ASSERT_FALSE(r.TimedOut) << "still running after " << kRunLimitSeconds << " s";
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("cannot open '" + file.string() + "': " + kind.Reason), std::string::npos)
      << r.Err;
  // The path follows from the XDG_DATA_HOME that the fixture sets.
  EXPECT_FALSE(fs::exists(dir_ / "data" / "halvex" / "history.jsonl"))
      << "no job began, so none is recorded";
}

// Five path kinds times three commands give fifteen tests. The tuple holds the path kind first,
// but the name starts with the command, as in Info_Missing.
INSTANTIATE_TEST_SUITE_P(Table, PathsThatAreNoPrintFile,
                         testing::Combine(testing::ValuesIn(kPathKinds),
                                          testing::ValuesIn(kCommands)),
                         [](const auto& p) {
                           return std::string(std::get<1>(p.param).Name) + "_" +
                                  std::get<0>(p.param).Name;
                         });

// make-prn's picture is looked at as a print file is: no wait on a pipe, the reason for the rest,
// and no print file made.
class PicturesThatAreNoFile : public FileKinds, public testing::WithParamInterface<PathKind> {};

TEST_P(PicturesThatAreNoFile, EndMakePrnAtOnceWithTheReason) {
  const PathKind& kind = GetParam();
  if (kind.NeedsNonRoot && ::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path picture = dir_ / "pic.png";
  if (kind.Make) kind.Make(picture);
  // Called directly, as `Run` would append --settings to anything but info.
  const BoundedCliRun r = RunHalvexCliWithin(
      dir_, {"make-prn", picture.string(), (dir_ / "out.prn").string()}, kRunLimitSeconds);
  ASSERT_FALSE(r.TimedOut) << "still running after " << kRunLimitSeconds << " s";
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find("cannot read the image " + picture.string() + ": " + kind.Reason),
            std::string::npos)
      << r.Err;
  EXPECT_FALSE(fs::exists(dir_ / "out.prn"));
}

INSTANTIATE_TEST_SUITE_P(Table, PicturesThatAreNoFile, testing::ValuesIn(kPathKinds),
                         [](const auto& p) { return std::string(p.param.Name); });

// The three commands run in one folder, so what one leaves there is present for the next. A wrong
// exit status lets the loop go on and name the other commands; a timeout ends it.
TEST_F(FileKinds, ALinkToAPrintFileIsThePrintFile) {
  PrnWriter(EightPassHeader(1000, 1)).WriteTo(dir_ / "real.prn");
  fs::create_symlink("real.prn", dir_ / "job.prn");
  for (const auto& command : kCommands) {
    const BoundedCliRun r = Run(command.Args, dir_ / "job.prn");
    ASSERT_FALSE(r.TimedOut) << command.Name;
    EXPECT_EQ(r.ExitCode, 0) << command.Name << ": " << r.Err;
  }
}

struct SettingsKind {
  const char* Name;
  std::function<void(const fs::path&)> Make;
  // 0 for the rows whose settings can be used, 1 for those that are refused.
  int ExitCode;
  const char* ErrHas;  // a leading "FEED" stands for the feed-step refusal of this settings path
};

void PrintTo(const SettingsKind& k, std::ostream* os) {
  *os << k.Name;
}

void WriteText(const fs::path& p, const std::string& text) {
  // Binary mode keeps the line ends and the byte order mark as given. The temporary stream closes
  // at the end of the statement, so the file is complete before the child starts.
  std::ofstream(p, std::ios::binary) << text;
}

// The section as the loader writes it, with `end` after every line.
std::string DefaultSection(const std::string& end) {
  std::string text = "[Y motor step setting]" + end;
  for (const auto& k : kStepKeys) text += std::string(k.Key) + "=" + std::string(k.Default) + end;
  return text;
}

class SettingsFiles : public FileKinds, public testing::WithParamInterface<SettingsKind> {};

// The table also holds three readable variants of the defaults, which must print with exit 0; they
// show that a refusal comes from the settings and not from the print file.
TEST_P(SettingsFiles, PrintWithAFeedStepOfZeroIsRefusedBeforeTheJob) {
  const SettingsKind& kind = GetParam();
  PrnWriter file(EightPassHeader(1000, 59));
  for (uint32_t row = 0; row < 59; ++row) file.FillPlaneRow(row, 2, 0x55);
  file.WriteTo(dir_ / "job.prn");
  const fs::path settings = dir_ / "cylinder.ini";
  kind.Make(settings);
  const BoundedCliRun r =
      RunHalvexCliWithin(dir_,
                         {"print", (dir_ / "job.prn").string(), "--printer", "virtual", "--capture",
                          (dir_ / "c.pcap").string(), "--settings", settings.string()},
                         kRunLimitSeconds);
  ASSERT_FALSE(r.TimedOut) << "still running after " << kRunLimitSeconds << " s";
  EXPECT_EQ(r.ExitCode, kind.ExitCode) << r.Err;
  const std::string feed =
      "the feed step for \"8PASS KCMY/WW/VV Sharp edges stepping\" reads 0 from " +
      settings.string() + "; the cylinder would not advance";
  std::string has = kind.ErrHas;
  // rfind with position 0 tests for a prefix. "FEED (the file has no ...)" becomes the full
  // refusal followed by " (the file has no ...)"; for "FEED" alone substr(4) starts at the end and
  // gives an empty string.
  if (has.rfind("FEED", 0) == 0) has = feed + has.substr(4);
  EXPECT_NE(r.Err.find(has), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsFiles,
    testing::Values(
        SettingsKind{"Defaults", [](const fs::path& p) { WriteText(p, DefaultSection("\n")); }, 0,
                     "printed"},
        SettingsKind{
            "ByteOrderMark",
            [](const fs::path& p) { WriteText(p, "\xEF\xBB\xBF" + DefaultSection("\r\n")); }, 0,
            "printed"},
        SettingsKind{"CrOnlyLineEnds",
                     [](const fs::path& p) { WriteText(p, DefaultSection("\r")); }, 0, "printed"},
        SettingsKind{"ValueOfZero",
                     [](const fs::path& p) {
                       std::string text = DefaultSection("\n");
                       // "=11448" is six characters, and its first occurrence becomes "=0". If no
                       // default had that value, find would return npos and replace would throw,
                       // so the row cannot pass with unchanged settings.
                       text.replace(text.find("=11448"), 6, "=0");
                       WriteText(p, text);
                     },
                     1, "FEED"},
        SettingsKind{"EmptyFile", [](const fs::path& p) { WriteText(p, ""); }, 1,
                     "FEED (the file has no [Y motor step setting] section)"},
        SettingsKind{"BinaryFile",
                     [](const fs::path& p) {
                       std::string text;
                       // 37 is odd, so every 256 steps go through all byte values once, NUL and
                       // both line-end characters included. Neighbouring bytes differ by 37 modulo
                       // 256, so the section header cannot turn up by chance.
                       for (int i = 0; i < 4096; ++i)
                         text += static_cast<char>((i * 37 + 11) % 256);
                       WriteText(p, text);
                     },
                     1, "has no [Y motor step setting] section"},
        SettingsKind{"Folder", [](const fs::path& p) { fs::create_directory(p); }, 1,
                     "(the file cannot be read: it is a folder, not a regular file)"},
        SettingsKind{"NamedPipe",
                     [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 1,
                     "(the file cannot be read: it is a named pipe (FIFO), not a regular file)"},
        SettingsKind{"EndlessDevice", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                     1, "(the file cannot be read: it is a device, not a regular file)"}),
    [](const auto& p) { return std::string(p.param.Name); });

// The same empty file makes print end with 1 in the table above; nozzle-check has to accept it.
TEST_F(FileKinds, ANozzleCheckNeedsNoFeedStepFromTheSettings) {
  WriteText(dir_ / "cylinder.ini", "");
  // The pattern has no "FILE", so the empty path is never used.
  const BoundedCliRun r = Run({"nozzle-check", "--printer", "virtual"}, {});
  ASSERT_FALSE(r.TimedOut);
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

}  // namespace
}  // namespace halvex::test
