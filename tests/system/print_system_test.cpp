// SPDX-License-Identifier: Apache-2.0
#include "system/print_system.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/prn_writer.h"
#include "tests/support/recording_panel.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::EightPassHeader;
using test::PrnWriter;

// Tests the print system as a whole: opening job files, loading settings, and reading a first band
// through its parts. Each test writes a small print file into its own temporary folder, hands it
// to the system and checks the returned texts, the kept path and the panel's messages. The system
// is built from the clock, the panel and the folder, so those members have to be declared before
// it.
class PrintSystemTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  VirtualClock clock_;
  test::RecordingPanel panel_;
  PrintSystem system_{clock_, panel_, dir_ / "cylinder.ini"};
};

TEST_F(PrintSystemTest, OpenAcceptedFileGivesTextsKeepsThePathAndClosesTheFile) {
  const auto path = dir_ / "ok.prn";
  PrnWriter(EightPassHeader(1000, 14)).WriteTo(path);
  const OpenFileResult r = system_.OpenJobFile(path);
  EXPECT_TRUE(r.Accepted());
  // The width is 1000 bytes * 4 dots = 4000 dots at 720 dpi, or 141.1 mm; 14 rows at 1440 dpi are
  // 0.25 mm, shown as 0.
  EXPECT_EQ(r.Summary, (JobSummary{"8  pass", "0   mm", "141 mm", "unidirectional", "KCMY"}));
  EXPECT_EQ(system_.JobFilePath(), path);
  EXPECT_FALSE(system_.File().IsOpen());
  EXPECT_TRUE(panel_.Messages().empty());
  EXPECT_EQ(system_.Job().RowCount, 14u);
}

TEST_F(PrintSystemTest, RejectedFileEmptiesThePathAndStillGivesTheTexts) {
  const auto good = dir_ / "ok.prn";
  PrnWriter(EightPassHeader(1000, 1)).WriteTo(good);
  // An accepted file comes first, so that there is a path for the rejection to empty.
  ASSERT_TRUE(system_.OpenJobFile(good).Accepted());

  PrnHeader h = EightPassHeader(1000, 1);
  // Half the vertical resolution turns the job into a 4-pass one, which is refused although the
  // file opens.
  h.YResolution = 720;
  const auto fourPass = dir_ / "four.prn";
  PrnWriter(h).WriteTo(fourPass);
  const OpenFileResult r = system_.OpenJobFile(fourPass);
  EXPECT_TRUE(r.Opened);
  EXPECT_EQ(r.Rejection, std::string(kNot8PassMessage));
  EXPECT_EQ(r.Summary.PassText, "4  pass");
  EXPECT_TRUE(system_.JobFilePath().empty());
  EXPECT_FALSE(system_.File().IsOpen());
}

TEST_F(PrintSystemTest, FileThatCannotBeOpenedKeepsItsPathAndShowsNothing) {
  const auto missing = dir_ / "missing.prn";
  const OpenFileResult r = system_.OpenJobFile(missing);
  EXPECT_FALSE(r.Opened);
  EXPECT_FALSE(r.Accepted());
  // Unlike a rejected file, one that cannot be opened leaves its path in place.
  EXPECT_EQ(system_.JobFilePath(), missing);
  EXPECT_TRUE(panel_.Messages().empty());
}

TEST_F(PrintSystemTest, ResolutionMessageGoesToThePanel) {
  PrnHeader h = EightPassHeader(1000, 1);
  h.XResolution = 360;
  const auto path = dir_ / "x360.prn";
  PrnWriter(h).WriteTo(path);
  EXPECT_FALSE(system_.OpenJobFile(path).Accepted());
  EXPECT_EQ(panel_.Messages(), std::vector<std::string>{std::string(kResolutionMessage)});
}

TEST_F(PrintSystemTest, LoadSettingsUsesTheGivenPath) {
  system_.LoadSettings();
  // The new folder held no settings file, so loading must have created it; the steps below are the
  // defaults.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "cylinder.ini"));
  EXPECT_EQ(system_.Steps().Steps[6], 11448);
  EXPECT_EQ(system_.Steps().Steps[23], 2700);
}

// The subsystem objects work on the system's own records: a first band read through them.
TEST_F(PrintSystemTest, PartsShareTheJobRecordsForABand) {
  system_.LoadSettings();
  PrnWriter w(EightPassHeader(400, 100));
  w.PlaneByte(3, 0, 7) = 0xC0;  // varnish in the first file rows
  const auto path = dir_ / "job.prn";
  w.WriteTo(path);
  ASSERT_TRUE(system_.OpenJobFile(path).Accepted());

  // OpenJobFile closes the file after its check, so it has to be opened again for reading.
  ASSERT_TRUE(system_.File().Open(system_.JobFilePath()));
  system_.HeaderReader().ReadJobHeader();
  system_.Geometry().SetPassGeometry();
  system_.Geometry().SetTableFeedStep();
  // Clearing must come before the read, or it would wipe the rows just loaded; the blank test
  // comes last because it judges those rows.
  system_.Buffers().ClearBandAndSourcePlanes();
  system_.Bands().CarryBandRows();
  system_.Bands().SeekBand();
  system_.Bands().ReadBandRows();
  system_.BlankTest().TestBlankBand();

  const PrintJob& job = system_.Job();
  // The same value as entry 6 of the step table in the test above.
  EXPECT_EQ(job.FeedStep, 11448);
  // The first band takes 59 rows from the file, leaving 41 of the 100.
  EXPECT_EQ(job.RowsRemaining, 100u - 59u);
  // File row 0 lands at source row 649, so the byte set in file row 3 is found at row 652.
  EXPECT_EQ(system_.Buffers().SourceRow(0, 649 + 3)[7], 0xC0);
  // That single varnish byte is enough to keep the band from counting as blank.
  EXPECT_EQ(job.BandVerdict, BandVerdict::PrintBand);
  system_.File().Close();
}

}  // namespace
}  // namespace halvex
