// SPDX-License-Identifier: Apache-2.0
// Runs the built halvex-cli on generated files and checks the info contract: five lines on
// stdout, messages on stderr, exit status 0 accepted, 1 rejected, 2 usage or unreadable file.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "jobfile/job_header.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::EightPassHeader;
using test::PrnWriter;
using RunResult = test::CliRun;

// Checks one command line per table row. The row's Make writes job.prn into a temporary folder,
// that path takes the place of FILE in the arguments, and the exit status, stdout and stderr of
// the run are compared with the row. FiveLines builds the expected stdout from values that already
// carry their padding, as in "50  mm", because the comparison is exact. WriteBlankFile keeps large
// jobs cheap to make.
std::string FiveLines(const std::string& pass, const std::string& mode, const std::string& width,
                      const std::string& height, const std::string& direction) {
  return "DPI: " + pass + "\nPrint mode: " + mode + "\nWidth: " + width + "\nHeight: " + height +
         "\nPrint direction: " + direction + "\n";
}

// A file whose rows are all there but blank, made without writing them: the header, then the
// file grown to its full length (sparse where the file system allows it).
void WriteBlankFile(const std::filesystem::path& path, const PrnHeader& h) {
  // The 0 stores no rows, while the header still announces RowCount of them.
  PrnWriter(h, 0).WriteTo(path);
  // Each row takes six plane rows of RowBytes: 355 bytes and 14,400 rows make 30,672,000 bytes
  // after the 120 of the header. The 6ull widens the product to 64 bits, so large headers do not
  // wrap it.
  std::filesystem::resize_file(path, 120 + 6ull * h.RowBytes * h.RowCount);
}

struct InfoRow {
  const char* Name;
  // Lets googletest show a failed row by its name instead of dumping its bytes.
  friend std::ostream& operator<<(std::ostream& os, const InfoRow& r) { return os << r.Name; }
  std::function<void(const std::filesystem::path&)> Make;  // writes the file, or nothing
  std::vector<std::string> Args;                           // "FILE" stands for the file's path
  int ExitCode;
  std::string Out;     // exact; "*" for any text
  std::string Err;     // exact; "" for nothing
  std::string ErrHas;  // a part that stderr must contain, when Err is "*"
};

class InfoCommandTest : public ::testing::TestWithParam<InfoRow> {
 protected:
  test::TempDir dir_;
};

TEST_P(InfoCommandTest, FollowsTheContract) {
  const InfoRow& row = GetParam();
  const auto file = dir_ / "job.prn";
  // Rows without Make leave the path absent, which is the missing file itself or a command line
  // that names no file.
  if (row.Make) row.Make(file);
  std::vector<std::string> args;
  // Only an argument that is exactly FILE is replaced, as often as it occurs, so TwoFiles passes
  // the same path twice.
  for (const auto& a : row.Args) args.push_back(a == "FILE" ? file.string() : a);

  const RunResult r = test::RunHalvexCli(dir_, args);
  EXPECT_EQ(r.ExitCode, row.ExitCode);
  if (row.Out != "*") {
    EXPECT_EQ(r.Out, row.Out);
  }
  if (row.Err != "*") {
    EXPECT_EQ(r.Err, row.Err);
  } else {
    // An empty ErrHas is found in any text, so a row such as TwoFiles leaves the content of stderr
    // open.
    EXPECT_NE(r.Err.find(row.ErrHas), std::string::npos) << r.Err;
  }
}

// stderr is compared exactly, so the line end after the message has to be part of the expected
// text.
const std::string kRotory = std::string(kNot8PassMessage) + "\n";

// The last argument names each test after its row; googletest needs these names unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, InfoCommandTest,
    ::testing::Values(
        InfoRow{"Accepted14400Rows",
                [](const auto& p) { WriteBlankFile(p, EightPassHeader(355, 14400)); },
                {"info", "FILE"},
                0,
                FiveLines("8  pass", "KCMY", "50  mm", "254 mm", "unidirectional"),
                "",
                ""},
        InfoRow{"AcceptedWidestBidirectional",
                [](const auto& p) {
                  // Ten times the 355 of the row before gives 501 mm, not 500, since the 50 there
                  // was already rounded. 1440 rows at 1440 to the inch are 25.4 mm, shown as 25.
                  PrnHeader h = EightPassHeader(3550, 1440);
                  h.PrintDirection = 1;
                  h.ImageMode = 12;
                  WriteBlankFile(p, h);
                },
                {"info", "FILE"},
                0,
                FiveLines("8  pass", "VVWW", "501 mm", "25  mm", "bidirectional"),
                "",
                ""},
        InfoRow{"FourPassRejectedWithTheFiveTexts",
                [](const auto& p) {
                  PrnHeader h = EightPassHeader(1000, 720);
                  // 720 rows at 720 to the inch are again one inch, 25 mm. The lower resolution
                  // turns the file into 4 pass and the status into 1, yet all five lines are still
                  // expected.
                  h.YResolution = 720;
                  WriteBlankFile(p, h);
                },
                {"info", "FILE"},
                1,
                FiveLines("4  pass", "KCMY", "141 mm", "25  mm", "unidirectional"),
                kRotory,
                ""},
        InfoRow{"UnknownResolutionShowsItsMessage",
                [](const auto& p) {
                  PrnHeader h = EightPassHeader(1000, 1);
                  // This one field brings two messages in a fixed order. The resolution message is
                  // taken as it is, with no line end added here, and the 8-pass rejection follows
                  // it.
                  h.XResolution = 360;
                  WriteBlankFile(p, h);
                },
                {"info", "FILE"},
                1,
                "*",
                std::string(kResolutionMessage) + kRotory,
                ""},
        InfoRow{"TooWide",
                [](const auto& p) { PrnWriter(EightPassHeader((1u << 30) + 1000, 0)).WriteTo(p); },
                {"info", "FILE"},
                1,
                "*",
                std::string(kTooWideMessage) + "\n",
                ""},
        InfoRow{"EmptyFile",
                [](const auto& p) { test::WriteBytes(p, {}); },
                {"info", "FILE"},
                1,
                "*",
                "*",
                "The file holds 0 bytes, too few for the 120-byte header"},
        InfoRow{"Bytes119",
                [](const auto& p) { test::WriteBytes(p, std::vector<uint8_t>(119, 0x01)); },
                {"info", "FILE"},
                1,
                "*",
                "*",
                "The file holds 119 bytes"},
        InfoRow{"Truncated",
                [](const auto& p) { PrnWriter(EightPassHeader(1000, 300), 250).WriteTo(p); },
                {"info", "FILE"},
                1,
                "*",
                "*",
                "announces 300 rows, the file holds 250"},
        InfoRow{"MissingFile", nullptr, {"info", "FILE"}, 2, "", "*", "cannot open"},
        InfoRow{"Folder",
                [](const auto& p) { std::filesystem::create_directory(p); },
                {"info", "FILE"},
                2,
                "",
                "*",
                "folder"},
        InfoRow{"NoSubcommand", nullptr, {}, 2, "", "*", "subcommand"},
        InfoRow{"NoFile", nullptr, {"info"}, 2, "", "*", "file"},
        InfoRow{"TwoFiles",
                [](const auto& p) { PrnWriter(EightPassHeader(1000, 1)).WriteTo(p); },
                {"info", "FILE", "FILE"},
                2,
                "",
                "*",
                ""},
        InfoRow{"UnknownSubcommand", nullptr, {"frobnicate"}, 2, "", "*", ""},
        InfoRow{"Help", nullptr, {"info", "--help"}, 0, "*", "", ""}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace halvex
