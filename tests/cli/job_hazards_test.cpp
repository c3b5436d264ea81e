// SPDX-License-Identifier: Apache-2.0
// print, nozzle-check and make-prn in a hostile environment, run as a user runs them: a printer
// that stops answering, a disk that fills up under the capture, the preview or the print file,
// an output named as one of the inputs, SIGTERM and SIGHUP during a job, and a progress reader
// that has gone away. Whatever happens, no input is destroyed, no cut output looks whole, the
// printer gets its end of job, and the exit status and the history say how the job ended.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history/job_history.h"
#include "prn/png_image.h"
#include "tests/cli/cli_child.h"
#include "tests/cli/cli_runner.h"
#include "tests/jobs/job_files.h"
#include "tests/sim/pcap_reader.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

class JobHazards : public ::testing::Test {
 protected:
  JobHazards() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    // Every halvex-cli this test starts keeps its history in the test's own folder.
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    JobFileSpec layout;
    layout.RowCount = 59 * 12;
    MakeJobFile(layout).WriteTo(dir_ / "ok.prn");
    original_ = ReadWholeFile(dir_ / "ok.prn");
  }
  ~JobHazards() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // "@name" is a file of the test folder; print and nozzle-check get the folder's settings file.
  std::vector<std::string> Args(std::vector<std::string> args) const {
    for (auto& a : args)
      if (a.rfind("@", 0) == 0) a = (dir_ / a.substr(1)).string();
    args.push_back("--settings");
    args.push_back((dir_ / "cylinder.ini").string());
    return args;
  }
  CliRun Run(const std::vector<std::string>& args) { return RunHalvexCli(dir_, Args(args)); }

  std::optional<HistoryRecord> LastRecord() const {
    HistoryReadResult read = HistoryFile(dir_ / "data" / "halvex" / "history.jsonl").ReadLast(1);
    if (read.Records.empty()) return std::nullopt;
    return read.Records.back();
  }
  // Files of the test folder whose names start with a dot: temporaries left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
      if (entry.path().filename().string().front() == '.')
        names.push_back(entry.path().filename().string());
    return names;
  }

  TempDir dir_;
  std::string original_;
  std::optional<std::string> saved_;
};

// The opcode of the last command frame in a capture (0 when there is none).
uint8_t LastCommandOpcode(const std::filesystem::path& capture) {
  const std::optional<PcapFile> pcap = ReadPcap(capture);
  if (!pcap) return 0;
  uint8_t opcode = 0;
  for (const UsbmonRecord& r : pcap->Records)
    if (r.Type == 'S' && r.XferType == 2 && r.Endpoint == 0x00 && r.Data.size() >= 2)
      opcode = r.Data[1];
  return opcode;
}

// ---- A printer that stops answering --------------------------------------------------------

struct NoAnswerCase {
  const char* Name;
  std::vector<std::string> Args;
  int64_t LimitMs;  // the answer timeout the run has
};

void PrintTo(const NoAnswerCase& c, std::ostream* os) {
  *os << c.Name;
}

class NoAnswerCli : public JobHazards, public ::testing::WithParamInterface<NoAnswerCase> {};

TEST_P(NoAnswerCli, EndsTheJobWithItsOwnStatusTheEndOfJobAndABoundedCapture) {
  const NoAnswerCase& c = GetParam();
  std::vector<std::string> args = c.Args;
  args.insert(args.end(), {"--capture", "@c.pcap"});
  const CliRun r = Run(args);
  EXPECT_EQ(r.ExitCode, 6) << r.Err;
  EXPECT_NE(r.Err.find("The printer stopped answering"), std::string::npos) << r.Err;

  const std::optional<HistoryRecord> record = LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Failed);
  EXPECT_NE(record->Message.find("The printer stopped answering"), std::string::npos);
  // The limit of printer time, then a poll and the end steps; the job's first seconds had
  // answers that changed.
  EXPECT_GE(record->PrinterTimeMs, c.LimitMs);
  EXPECT_LT(record->PrinterTimeMs, c.LimitMs + 20'000);

  // The capture holds the end of the job and stays small: the repeated polls of ten minutes
  // are a few MB beside the bands, not the gigabytes of a wait without end.
  EXPECT_EQ(LastCommandOpcode(dir_ / "c.pcap"), 0xAA);
  EXPECT_LT(std::filesystem::file_size(dir_ / "c.pcap"), 16u << 20);
}

const NoAnswerCase kNoAnswerCases[] = {
    {"NozzleCheckWhosePassCommandIsLost",
     {"nozzle-check", "--printer", "virtual", "--faults", "no-pass-answer@1"},
     600'000},
    {"PrintWhosePrinterFallsSilent",
     {"print", "@ok.prn", "--printer", "virtual", "--faults", "silent@20"},
     600'000},
    {"PrintWithAShorterTimeout",
     {"print", "@ok.prn", "--printer", "virtual", "--faults", "silent@20", "--answer-timeout",
      "30"},
     30'000},
};

INSTANTIATE_TEST_SUITE_P(Printers, NoAnswerCli, ::testing::ValuesIn(kNoAnswerCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(JobHazards, AnAnswerTimeoutOutsideItsRangeIsAUsageError) {
  for (const char* value : {"0", "86401", "ten"}) {
    const CliRun r = Run({"print", "@ok.prn", "--printer", "virtual", "--answer-timeout", value});
    EXPECT_EQ(r.ExitCode, 2) << value << ": " << r.Err;
    EXPECT_NE(r.Err.find("--answer-timeout"), std::string::npos) << r.Err;
  }
}

// ---- Outputs that cannot be written whole ----------------------------------------------------

struct WriteFailCase {
  const char* Name;
  std::vector<std::string> Args;
  std::optional<rlim_t> FileSizeLimit;
  const char* Reason;
  const char* Output;  // a file of the test folder that was there before and must stay as it was
};

void PrintTo(const WriteFailCase& c, std::ostream* os) {
  *os << c.Name;
}

class WriteFail : public JobHazards, public ::testing::WithParamInterface<WriteFailCase> {};

TEST_P(WriteFail, IsAnIOErrorWithTheReasonAndLeavesNoCutFile) {
  const WriteFailCase& c = GetParam();
  if (c.Output != nullptr) {
    std::FILE* f = std::fopen((dir_ / c.Output).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("what was there", f);
    std::fclose(f);
  }
  ChildOptions options;
  options.FileSizeLimit = c.FileSizeLimit;
  CliChild child(dir_, Args(c.Args), options);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 2) << child.Err();
  EXPECT_NE(child.Err().find(c.Reason), std::string::npos) << child.Err();
  if (c.Output != nullptr) {
    EXPECT_EQ(ReadWholeFile(dir_ / c.Output), "what was there");
  }
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // A device is written as it is, never replaced by a file of that name.
  EXPECT_EQ(std::filesystem::status("/dev/full").type(), std::filesystem::file_type::character);
  // The job itself ran to its end: only the output failed.
  const std::optional<HistoryRecord> record = LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Completed);
}

const WriteFailCase kWriteFailCases[] = {
    {"CaptureOnAFullDevice",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "/dev/full"},
     std::nullopt,
     "writing the capture '/dev/full' failed: No space left on device",
     nullptr},
    {"CaptureCutMidPacket",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "@c.pcap"},
     1'000'003,
     "File too large",
     "c.pcap"},
    {"NozzleCheckCaptureCutMidPacket",
     {"nozzle-check", "--printer", "virtual", "--capture", "@c.pcap"},
     200'001,
     "File too large",
     "c.pcap"},
    {"PreviewOnAFullDevice",
     {"print", "@ok.prn", "--printer", "virtual", "--preview", "/dev/full"},
     std::nullopt,
     "cannot write /dev/full: No space left on device",
     nullptr},
    {"PreviewCut",
     {"print", "@ok.prn", "--printer", "virtual", "--preview", "@p.png"},
     20'000,
     "p.png: File too large",
     "p.png"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, WriteFail, ::testing::ValuesIn(kWriteFailCases),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(JobHazards, AWholeCaptureAndPreviewReplaceWhatWasThereAndLeaveNoTemporary) {
  for (const char* name : {"c.pcap", "p.png"}) {
    std::FILE* f = std::fopen((dir_ / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("old", f);
    std::fclose(f);
  }
  const CliRun r = Run(
      {"print", "@ok.prn", "--printer", "virtual", "--capture", "@c.pcap", "--preview", "@p.png"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(LastCommandOpcode(dir_ / "c.pcap"), 0xAA);
  EXPECT_EQ(ReadWholeFile(dir_ / "p.png").substr(1, 3), "PNG");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  // The mode a new file of the user gets, not the temporary's private one.
  const auto perms = std::filesystem::status(dir_ / "c.pcap").permissions();
  EXPECT_NE(perms & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST_F(JobHazards, ACaptureNamedThroughALinkIsWrittenWhereTheLinkLeadsAndTheLinkStays) {
  std::filesystem::create_directory(dir_ / "captures");
  std::filesystem::create_symlink(dir_ / "captures" / "real.pcap", dir_ / "c.pcap");
  const CliRun r = Run({"nozzle-check", "--printer", "virtual", "--capture", "@c.pcap"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "c.pcap"));
  EXPECT_EQ(LastCommandOpcode(dir_ / "captures" / "real.pcap"), 0xAA);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// ---- An output that is an input ----------------------------------------------------------------

struct SameFileCase {
  const char* Name;
  std::vector<std::string> Args;
  const char* Says;
};

void PrintTo(const SameFileCase& c, std::ostream* os) {
  *os << c.Name;
}

class SameFile : public JobHazards, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(SameFile, IsRefusedBeforeTheJobAndTheInputStaysWhole) {
  const SameFileCase& c = GetParam();
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::create_symlink(dir_ / "ok.prn", dir_ / "link.prn");
  std::filesystem::create_hard_link(dir_ / "ok.prn", dir_ / "hard.prn");
  // The settings file as the first run writes it.
  ASSERT_EQ(Run({"nozzle-check", "--printer", "virtual"}).ExitCode, 0);
  const std::string settings = ReadWholeFile(dir_ / "cylinder.ini");
  ASSERT_FALSE(settings.empty());
  const std::optional<HistoryRecord> before = LastRecord();

  const CliRun r = Run(c.Args);
  EXPECT_EQ(r.ExitCode, 2) << r.Err;
  EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("is the same file as"), std::string::npos) << r.Err;
  EXPECT_TRUE(ReadWholeFile(dir_ / "ok.prn") == original_) << "the print file was changed";
  EXPECT_EQ(ReadWholeFile(dir_ / "cylinder.ini"), settings);
  EXPECT_EQ(LastRecord(), before) << "no job may have run";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

const SameFileCase kSameFileCases[] = {
    {"CaptureIsThePrintFile",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "@ok.prn"},
     "the capture"},
    {"CaptureIsAHardLinkOfThePrintFile",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "@hard.prn"},
     "the capture"},
    {"PreviewIsASymlinkToThePrintFile",
     {"print", "@ok.prn", "--printer", "virtual", "--preview", "@link.prn"},
     "the preview"},
    {"PreviewIsThePrintFileByAnotherPath",
     {"print", "@ok.prn", "--printer", "virtual", "--preview", "@./sub/../ok.prn"},
     "the preview"},
    {"CaptureIsTheSettingsFile",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "@cylinder.ini"},
     "the capture"},
    {"CaptureIsThePreview",
     {"print", "@ok.prn", "--printer", "virtual", "--capture", "@out", "--preview", "@./out"},
     "the capture"},
    {"NozzleCheckCaptureIsItsFile",
     {"nozzle-check", "--printer", "virtual", "--file", "@ok.prn", "--capture", "@link.prn"},
     "the capture"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, SameFile, ::testing::ValuesIn(kSameFileCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// ---- make-prn's print file ---------------------------------------------------------------------

// make-prn writes its file as print writes its outputs: never over the picture, a device or a
// pipe as it is, a file under a temporary name until it is whole.
class MakePrnOutput : public JobHazards {
 protected:
  MakePrnOutput() {
    RgbaImage image(40, 20);
    std::fill(image.Pixels.begin(), image.Pixels.end(), 0x80);
    EXPECT_EQ(WritePngImage(dir_ / "pic.png", image), std::nullopt);
    picture_ = ReadWholeFile(dir_ / "pic.png");
  }
  std::vector<std::string> MakePrn(const std::string& out) const {
    return {"make-prn", (dir_ / "pic.png").string(), out};
  }
  std::string picture_;
};

TEST_F(MakePrnOutput, ThePictureItselfIsRefusedAndStaysWhole) {
  std::filesystem::create_symlink(dir_ / "pic.png", dir_ / "link.png");
  for (const char* out : {"pic.png", "link.png", "./pic.png"}) {
    const CliRun r = RunHalvexCli(dir_, MakePrn((dir_ / out).string()));
    EXPECT_EQ(r.ExitCode, 2) << out << ": " << r.Err;
    EXPECT_NE(r.Err.find("is the same file as"), std::string::npos) << r.Err;
    EXPECT_TRUE(ReadWholeFile(dir_ / "pic.png") == picture_) << out << ": the picture changed";
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.png"));
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(MakePrnOutput, AFullDeviceOrAFileSizeLimitIsReportedAndLeavesWhatWasThere) {
  const CliRun full = RunHalvexCli(dir_, MakePrn("/dev/full"));
  EXPECT_EQ(full.ExitCode, 2) << full.Err;
  EXPECT_NE(full.Err.find("cannot write /dev/full: No space left on device"), std::string::npos)
      << full.Err;
  EXPECT_EQ(std::filesystem::status("/dev/full").type(), std::filesystem::file_type::character);

  {
    std::FILE* f = std::fopen((dir_ / "out.prn").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("what was there", f);
    std::fclose(f);
  }
  ChildOptions options;
  options.FileSizeLimit = 200;
  CliChild child(dir_, MakePrn((dir_ / "out.prn").string()), options);
  ASSERT_TRUE(child.Started());
  EXPECT_EQ(child.Wait(), 2) << child.Err();
  EXPECT_NE(child.Err().find((dir_ / "out.prn").string() + ": File too large"), std::string::npos)
      << child.Err();
  EXPECT_EQ(ReadWholeFile(dir_ / "out.prn"), "what was there");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(MakePrnOutput, APipeIsWrittenAsItIsAndStaysAPipe) {
  ASSERT_EQ(RunHalvexCli(dir_, MakePrn((dir_ / "plain.prn").string())).ExitCode, 0);
  ASSERT_EQ(::mkfifo((dir_ / "pipe.prn").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] {
    std::FILE* f = std::fopen((dir_ / "pipe.prn").c_str(), "rb");
    if (f == nullptr) return;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) piped.append(buffer, n);
    std::fclose(f);
  });
  const CliRun r = RunHalvexCli(dir_, MakePrn((dir_ / "pipe.prn").string()));
  reader.join();
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(std::filesystem::status(dir_ / "pipe.prn").type(), std::filesystem::file_type::fifo);
  EXPECT_TRUE(piped == ReadWholeFile(dir_ / "plain.prn")) << piped.size() << " bytes piped";
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A stop signal during a long make-prn: the unfinished file goes with the program, and no file
// of the name is made. The picture is wide enough that the file takes seconds to write; the
// signal comes once the first megabyte of rows is down.
TEST_F(MakePrnOutput, AStopSignalEndsItWithoutLeavingTheUnfinishedFile) {
  RgbaImage tall(400, 200);
  for (size_t i = 0; i < tall.Pixels.size(); ++i) tall.Pixels[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(WritePngImage(dir_ / "tall.png", tall), std::nullopt);
  for (const int signal : {SIGINT, SIGTERM}) {
    CliChild child(dir_, {"make-prn", (dir_ / "tall.png").string(), (dir_ / "out.prn").string(),
                          "--width-mm", "300"});
    ASSERT_TRUE(child.Started());
    bool writing = false;
    for (int waited = 0; waited < 60'000 && !writing; waited += 10) {
      for (const std::string& name : Leftovers()) {
        std::error_code ec;
        writing = writing || std::filesystem::file_size(dir_ / name, ec) > (1u << 20);
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(writing) << "no temporary of the print file grew: " << child.Err();
    child.Signal(signal);
    EXPECT_EQ(child.Wait(), 128 + signal) << child.Err();
    EXPECT_NE(child.Err().find("stopped; " + (dir_ / "out.prn").string() + " was not made"),
              std::string::npos)
        << child.Err();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.prn"));
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
}

// ---- A print file that loses rows during the job ------------------------------------------------

TEST_F(JobHazards, AFileCutDuringTheJobEndsItAsAnIOErrorNamingTheRows) {
  // On the real clock the set-up alone takes seconds: the cut comes long before the fifth band.
  CliChild job(dir_, Args({"print", "@ok.prn", "--printer", "virtual", "--realtime", "--capture",
                           "@c.pcap"}));
  ASSERT_TRUE(job.Started());
  ASSERT_TRUE(job.WaitFor("print:   0%")) << job.Err();
  std::filesystem::resize_file(dir_ / "ok.prn", 120 + 4 * 59 * 6 * 360);
  EXPECT_EQ(job.Wait(), 2) << job.Err();
  const std::string expected =
      "The print file came up short during the print: 708 rows expected, 236 found.";
  EXPECT_NE(job.Err().find(expected), std::string::npos) << job.Err();
  const std::optional<HistoryRecord> record = LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Failed);
  EXPECT_EQ(record->Message.rfind(expected, 0), 0u) << record->Message;
  EXPECT_EQ(record->BandsPrinted, 4u);
  EXPECT_EQ(LastCommandOpcode(dir_ / "c.pcap"), 0xAA);
}

// ---- Signals and a progress reader that has gone ------------------------------------------

struct SignalCase {
  const char* Name;
  int Signal;
  int Times;
  const char* Says;
  const char* Faults;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << c.Name;
}

class StopSignal : public JobHazards, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(StopSignal, StopsTheJobAsTheFirstCtrlCDoes) {
  const SignalCase& c = GetParam();
  // On the real clock, a printer that never answers the first handshake holds the job.
  CliChild job(dir_, Args({"print", "@ok.prn", "--printer", "virtual", "--realtime", "--faults",
                           c.Faults, "--capture", "@c.pcap"}));
  ASSERT_TRUE(job.Started());
  // Drawn once the job has begun, after the signals are watched.
  ASSERT_TRUE(job.WaitFor("print:   0%")) << job.Err();
  job.Signal(c.Signal);
  for (int i = 1; i < c.Times; ++i) {
    ASSERT_TRUE(job.WaitFor(c.Says)) << job.Err();
    job.Signal(c.Signal);
  }
  EXPECT_EQ(job.Wait(), 5) << job.Err();
  EXPECT_NE(job.Err().find(c.Says), std::string::npos) << job.Err();
  EXPECT_NE(job.Err().find("the printer got the end of the job"), std::string::npos) << job.Err();
  const std::optional<HistoryRecord> record = LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Stopped);
  EXPECT_EQ(LastCommandOpcode(dir_ / "c.pcap"), 0xAA);
}

const SignalCase kSignalCases[] = {
    {"Term", SIGTERM, 1, "SIGTERM: stopping the job", "silent@1"},
    {"Hup", SIGHUP, 1, "SIGHUP: stopping the job", "silent@1"},
    // The end's 0xAA takes its whole 1,500 ms limit, so the second signal finds the job still
    // ending: unlike a second Ctrl-C it does not give the end up.
    {"TermTwice", SIGTERM, 2, "SIGTERM: stopping the job", "silent@1,ctrl-timeout@2"},
};

INSTANTIATE_TEST_SUITE_P(Signals, StopSignal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& row) { return std::string(row.param.Name); });

// The second Ctrl-C ends the program at once, in the middle of the job: the capture and the
// preview, unfinished, go with it, and nothing of their names is left.
TEST_F(JobHazards, ASecondCtrlCLeavesNoUnfinishedCaptureOrPreview) {
  // The end's 0xAA takes its whole 1,500 ms limit, so the second Ctrl-C finds the job ending.
  CliChild job(dir_,
               Args({"print", "@ok.prn", "--printer", "virtual", "--realtime", "--faults",
                     "silent@1,ctrl-timeout@2", "--capture", "@c.pcap", "--preview", "@p.png"}));
  ASSERT_TRUE(job.Started());
  ASSERT_TRUE(job.WaitFor("print:   0%")) << job.Err();
  EXPECT_EQ(Leftovers().size(), 2u) << "the capture's and the preview's temporaries";
  job.Signal(SIGINT);
  ASSERT_TRUE(job.WaitFor("stopping the job")) << job.Err();
  job.Signal(SIGINT);
  EXPECT_EQ(job.Wait(), 130) << job.Err();
  EXPECT_NE(job.Err().find("ended at once"), std::string::npos) << job.Err();
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.pcap"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.png"));
}

TEST_F(JobHazards, AProgressReaderThatHasGoneLeavesTheJobToRunToItsEnd) {
  ChildOptions options;
  options.StderrReaderGone = true;
  CliChild job(dir_, Args({"print", "@ok.prn", "--printer", "virtual", "--capture", "@c.pcap"}),
               options);
  ASSERT_TRUE(job.Started());
  EXPECT_EQ(job.Wait(), 0);
  const std::optional<HistoryRecord> record = LastRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->Result, HistoryResult::Completed);
  EXPECT_EQ(LastCommandOpcode(dir_ / "c.pcap"), 0xAA);
}

}  // namespace
}  // namespace halvex::test
