// SPDX-License-Identifier: Apache-2.0
// The exit statuses of print, nozzle-check and make-prn, run as a user runs them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "prn/png_image.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Puts the job commands through a table of command lines and two longer scenarios. The constructor
// writes three job files and a picture into a temporary folder; Run turns "@name" into a path
// there, adds the settings file where it is needed and starts the program. JobCommandStatus reuses
// this fixture for the table and checks the exit status and a piece of stderr. The two plain tests
// look at the files and the progress a job produces, and feed a made file back into print.
class JobCommands : public testing::Test {
 protected:
  JobCommands() {
    // 177 rows are three bands of 59. The other two job files copy this header and change one
    // field each, which ties their different outcomes to that field.
    PrnHeader kcmy = EightPassHeader(400, 59 * 3);
    PrnWriter file(kcmy);
    for (uint32_t row = 0; row < kcmy.RowCount; ++row) file.FillPlaneRow(row, 2, 0x55);
    file.WriteTo(dir_ / "kcmy.prn");
    PrnHeader twoLayer = kcmy;
    twoLayer.ImageMode = 8;
    PrnWriter(twoLayer).WriteTo(dir_ / "wwkcmy.prn");
    PrnHeader fourPass = kcmy;
    fourPass.YResolution = 720;
    PrnWriter(fourPass).WriteTo(dir_ / "four.prn");
    RgbaImage image(20, 10);
    std::fill(image.Pixels.begin(), image.Pixels.end(), 0xFF);
    // EXPECT_ because the ASSERT_ macros return from the function, which a constructor does not
    // allow. nullopt means there was no error.
    EXPECT_EQ(WritePngImage(dir_ / "image.png", image), std::nullopt);
  }

  CliRun Run(std::vector<std::string> args) {
    // Only a leading @ marks a file, so a fault script such as abort@4 passes unchanged. The
    // caller must give at least the subcommand, as args[0] is read below.
    for (auto& a : args)
      if (a.rfind("@", 0) == 0) a = (dir_ / a.substr(1)).string();
    // Every job command gets its own settings file, never the machine's.
    if (args[0] == "print" || args[0] == "nozzle-check") {
      args.push_back("--settings");
      args.push_back((dir_ / "cylinder.ini").string());
    }
    return RunHalvexCli(dir_, args);
  }

  TempDir dir_;
};

struct StatusCase {
  const char* Name;
  std::vector<std::string> Args;  // "@name" is a file in the test folder
  int Status;
  // An empty string is found in any stderr, so such a case checks the status alone.
  const char* ErrContains;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.Name;
}

// JobCommands already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class JobCommandStatus : public JobCommands, public testing::WithParamInterface<StatusCase> {};

TEST_P(JobCommandStatus, ExitsWithTheStatusOfTheOutcome) {
  const StatusCase& c = GetParam();
  const CliRun r = Run(c.Args);
  EXPECT_EQ(r.ExitCode, c.Status) << r.Err;
  EXPECT_NE(r.Err.find(c.ErrContains), std::string::npos) << r.Err;
}

// In these cases 1 is a job or setting that is refused, 2 a usage error or a file that cannot be
// used, 3 a job the printer ended and 4 no USB printer. Feather type 3 is unknown and gives 2,
// while 1 is known but does not fit the file and gives 1. The cases with status 4 count on no USB
// printer being connected to the machine.
const std::vector<StatusCase> kStatusCases = {
    {"PrintCompleted", {"print", "@kcmy.prn", "--printer", "virtual"}, 0, "printed"},
    {"PrintEndedByThePrinter",
     {"print", "@kcmy.prn", "--printer", "virtual", "--faults", "abort@4"},
     3,
     "ended the job"},
    {"PrintRefusedFile", {"print", "@four.prn", "--printer", "virtual"}, 1, "8PASS"},
    {"PrintUvLedIntervalTooLarge",
     {"print", "@kcmy.prn", "--printer", "virtual", "--uv-led-interval", "256"},
     1,
     "UV LED Interval must be"},
    {"PrintAddWhiteTimesNegative",
     {"print", "@kcmy.prn", "--printer", "virtual", "--add-white-times", "-1"},
     1,
     "Add White Times must be"},
    {"PrintTextWithoutDigitsIsZero",
     {"print", "@kcmy.prn", "--printer", "virtual", "--uv-led-interval", "none"},
     0,
     "printed"},
    {"PrintFeatherTypeThatFits",
     {"print", "@kcmy.prn", "--printer", "virtual", "--feather-type", "2"},
     0,
     "printed"},
    {"PrintFeatherTypeThatDoesNotFit",
     {"print", "@wwkcmy.prn", "--printer", "virtual", "--feather-type", "1"},
     1,
     ""},
    {"PrintFeatherTypeUnknown", {"print", "@kcmy.prn", "--feather-type", "3"}, 2, ""},
    {"PrintFaultsNeedTheVirtualPrinter",
     {"print", "@kcmy.prn", "--faults", "bulk-fail@1"},
     2,
     "--faults needs"},
    {"PrintBadFaultScript",
     {"print", "@kcmy.prn", "--printer", "virtual", "--faults", "melt@1"},
     2,
     "--faults"},
    {"PrintMissingFile", {"print", "@absent.prn", "--printer", "virtual"}, 2, "cannot open"},
    {"PrintUnwritableCapture",
     {"print", "@kcmy.prn", "--printer", "virtual", "--capture", "@no/such/dir/c.pcap"},
     2,
     "capture"},
    {"PrintPreviewNeedsTheVirtualPrinter",
     {"print", "@kcmy.prn", "--preview", "@p.png"},
     2,
     "--preview needs"},
    {"PrintNoUsbPrinter", {"print", "@kcmy.prn", "--printer", "usb"}, 4, ""},
    {"NozzleCheckVirtual", {"nozzle-check", "--printer", "virtual"}, 0, "nozzle check printed"},
    {"NozzleCheckWithFile",
     {"nozzle-check", "--printer", "virtual", "--file", "@kcmy.prn"},
     0,
     "nozzle check printed"},
    {"NozzleCheckMissingFile",
     {"nozzle-check", "--printer", "virtual", "--file", "@absent.prn"},
     2,
     "cannot open"},
    {"NozzleCheckNoUsbPrinter", {"nozzle-check"}, 4, ""},
    {"NozzleCheckFaultsNeedTheVirtualPrinter",
     {"nozzle-check", "--faults", "bulk-fail@1"},
     2,
     "--faults needs"},
    {"MakePrn", {"make-prn", "@image.png", "@out.prn", "--mode", "wwkcmy"}, 0, "made"},
    {"MakePrnUnreadableImage", {"make-prn", "@kcmy.prn", "@out.prn"}, 2, "cannot"},
    {"MakePrnUnknownMode", {"make-prn", "@image.png", "@out.prn", "--mode", "RGB"}, 2, "--mode"},
    {"MakePrnTooWide", {"make-prn", "@image.png", "@out.prn", "--width-mm", "600"}, 2, "width"},
};

INSTANTIATE_TEST_SUITE_P(Commands, JobCommandStatus, testing::ValuesIn(kStatusCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(JobCommands, PrintWritesCaptureAndPreviewAndReportsEveryTenthOfTheJob) {
  // Twenty bands of 59 rows: every band moves the progress by a twentieth.
  PrnWriter file(EightPassHeader(400, 59 * 20));
  for (uint32_t row = 0; row < 59 * 20; ++row) file.FillPlaneRow(row, 3, 0xC0);
  file.WriteTo(dir_ / "long.prn");
  const CliRun r = Run({"print", "@long.prn", "--printer", "virtual", "--capture", "@c.pcap",
                        "--preview", "@p.png"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Off a terminal: one line per tenth, from 0 % to 100 %.
  size_t lines = 0;
  // Each progress line holds "print: " once, so counting the matches counts the lines.
  for (size_t at = r.Err.find("print: "); at != std::string::npos;
       at = r.Err.find("print: ", at + 1))
    ++lines;
  // Twenty bands move the progress by 5 % each, but only the tenths are reported: 0, 10 and so on
  // to 100 make 11 lines.
  EXPECT_EQ(lines, 11u) << r.Err;
  // Half of the job is ten bands, 10 * 59 = 590 rows.
  EXPECT_NE(r.Err.find("print:  50%  590 of 1180 rows"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("print: 100%  1180 of 1180 rows"), std::string::npos) << r.Err;
  // The lower bound comes to 26,141,760 bytes, so a capture with little more than its headers
  // fails.
  EXPECT_GT(std::filesystem::file_size(dir_ / "c.pcap"), 29u * (1600 + 904) * 360);
  RgbaImage preview;
  ASSERT_EQ(ReadPngImage(dir_ / "p.png", preview), std::nullopt);
  // The 400 given to the header comes out as 1600 pixels, four for each.
  EXPECT_EQ(preview.Width, 1600u);
  EXPECT_EQ(preview.Height, 590u);  // rows of 1440 dpi, two to a pixel
}

TEST_F(JobCommands, MakePrnWritesAFileThatPrints) {
  // Asserted, since without the made file the print below would fail for a misleading reason.
  ASSERT_EQ(
      Run({"make-prn", "@image.png", "@made.prn", "--width-mm", "60", "--bidirectional"}).ExitCode,
      0);
  const CliRun r = Run({"print", "@made.prn", "--printer", "virtual"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
}

}  // namespace
}  // namespace halvex::test
