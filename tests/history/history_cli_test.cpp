// SPDX-License-Identifier: Apache-2.0
// halvex-cli and the job history: the jobs that print, nozzle-check and a refusal write come back
// through `halvex-cli history` as they ran; Ctrl-C stops a job (exit status 5, recorded as
// stopped) and a second Ctrl-C ends the program at once (recorded as interrupted).

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "history/job_history.h"
#include "tests/cli/cli_runner.h"
#include "tests/jobs/job_files.h"
#include "tests/support/temp_dir.h"

namespace halvex {
namespace {

using test::CliRun;
using test::RunHalvexCli;

// Every halvex-cli this test starts keeps its history in the test's own folder.
class HistoryCliTest : public ::testing::Test {
 protected:
  // The variable has to be set before a test starts the program, because a child process gets its
  // environment at the start. The old value is kept for the destructor.
  HistoryCliTest() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    // A name that needs escaping in JSON and in a shell alike.
    file_ = dir_ / "mug \"330\" \xc3\xbc.prn";
    test::JobFileSpec layout;
    // This makes 354 rows, the count that the first test expects back in the record's header.
    layout.RowCount = 59 * 6;
    test::MakeJobFile(layout).WriteTo(file_);
  }
  // A variable that was unset is removed again instead of being left empty, since the two can mean
  // different things to later code in this process.
  ~HistoryCliTest() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // Must match the place the program derives from XDG_DATA_HOME, which the constructor points at
  // the data folder; the tests also plant damaged content here.
  std::filesystem::path HistoryPath() const { return dir_ / "data" / "halvex" / "history.jsonl"; }
  // A limit of 0 returns the whole file, as the four records of the first test show. The file is
  // read anew on each call, so call this after the job has ended.
  std::vector<HistoryRecord> Records() const {
    return HistoryFile(HistoryPath()).ReadLast(0).Records;
  }
  CliRun Cli(const std::vector<std::string>& args) { return RunHalvexCli(dir_, args); }

  // The data rows of `history`'s table.
  static std::vector<std::string> Rows(const std::string& table) {
    // Empty output gives no rows, because the first getline just fails. Notices such as the one
    // for an empty history go to stderr and are not counted here.
    std::vector<std::string> rows;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) rows.push_back(line);
    return rows;
  }

  test::TempDir dir_;
  std::filesystem::path file_;
  std::optional<std::string> saved_;
};

TEST_F(HistoryCliTest, WhatTheJobsWroteComesBackAsATable) {
  // No job has run yet, so there is no history file; that is a normal state with exit status 0,
  // not an error.
  const CliRun empty = Cli({"history"});
  EXPECT_EQ(empty.ExitCode, 0);
  EXPECT_NE(empty.Err.find("no jobs recorded yet"), std::string::npos) << empty.Err;

  // The four jobs run in a fixed order with four different outcomes, and the indices 0 to 3 into
  // the records and table rows below rely on it.
  EXPECT_EQ(Cli({"print", file_.string(), "--printer", "virtual", "--settings",
                 (dir_ / "cylinder.ini").string()})
                .ExitCode,
            0);
  // 300 is above the limit of 255, so the job is refused with exit status 1, yet it must still
  // leave a record.
  EXPECT_EQ(Cli({"print", file_.string(), "--printer", "virtual", "--uv-led-interval", "300",
                 "--settings", (dir_ / "cylinder.ini").string()})
                .ExitCode,
            1);
  EXPECT_EQ(
      Cli({"nozzle-check", "--printer", "virtual", "--settings", (dir_ / "cylinder.ini").string()})
          .ExitCode,
      0);
  EXPECT_EQ(Cli({"print", file_.string(), "--printer", "virtual", "--faults", "abort@3",
                 "--settings", (dir_ / "cylinder.ini").string()})
                .ExitCode,
            3);

  // The file itself, line by line.
  const std::vector<HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].FilePath, file_.string()) << "the path with its quotes and its umlaut";
  EXPECT_EQ(records[0].Result, HistoryResult::Completed);
  ASSERT_TRUE(records[0].Header);
  EXPECT_EQ(records[0].Header->RowCount, 59u * 6);
  EXPECT_EQ(records[0].FileSize, std::filesystem::file_size(file_));
  EXPECT_GT(records[0].BandsPrinted, 6u) << "main and tail bands";
  EXPECT_GT(records[0].PrinterTimeMs, 0);
  EXPECT_EQ(records[1].Result, HistoryResult::Refused);
  // The record keeps the refused value as entered, not clamped to 255, so the history shows what
  // was wrong.
  EXPECT_EQ(records[1].Operator.UvLedInterval, 300);
  EXPECT_EQ(records[1].Message, "UV LED Interval must be a whole number from 0 to 255.");
  EXPECT_EQ(records[2].Kind, kHistoryNozzleCheckKind);
  EXPECT_EQ(records[2].BandsPrinted, 1u);
  EXPECT_EQ(records[3].Result, HistoryResult::EndedByPrinter);

  // And as the operator reads it.
  const CliRun listed = Cli({"history"});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
  const std::vector<std::string> rows = Rows(listed.Out);
  ASSERT_EQ(rows.size(), 4u) << listed.Out;
  // Pieces looked for in each row, in the order of the jobs. They are searched as substrings, so
  // column widths may change without breaking the test.
  const std::vector<std::string> expected[] = {
      {"print", "completed", std::to_string(records[0].BandsPrinted), file_.string()},
      {"print", "refused", "UV LED Interval must be a whole number from 0 to 255."},
      {"nozzle-check", "completed"},
      {"print", "ended-by-printer", std::to_string(records[3].BandsPrinted)},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    // The first 19 characters are the start time: 10 for the date, a space, and 8 for the time.
    // The record's separator at index 10 is skipped, hence the second part begins at 11.
    EXPECT_EQ(rows[i].substr(0, 19),
              records[i].StartTime.substr(0, 10) + " " + records[i].StartTime.substr(11, 8));
    for (const std::string& piece : expected[i])
      EXPECT_NE(rows[i].find(piece), std::string::npos) << "row " << i << ": " << rows[i];
  }

  const CliRun last = Cli({"history", "--last", "2"});
  ASSERT_EQ(Rows(last.Out).size(), 2u) << last.Out;
  // The limit keeps the newest jobs but leaves them in file order, so the last job run is in the
  // second of the two rows.
  EXPECT_NE(Rows(last.Out)[1].find("ended-by-printer"), std::string::npos);
}

TEST_F(HistoryCliTest, AFileNamedRelativelyIsRecordedByItsAbsolutePath) {
  const std::filesystem::path relative = std::filesystem::relative(file_);
  ASSERT_TRUE(relative.is_relative()) << relative;
  const CliRun r = Cli({"print", relative.string(), "--printer", "virtual", "--settings",
                        (dir_ / "cylinder.ini").string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_EQ(Records().size(), 1u);
  // absolute only puts the current folder in front and does not resolve dot-dot parts, so the
  // recorded path must keep them too.
  EXPECT_EQ(Records()[0].FilePath, std::filesystem::absolute(relative).string());
}

TEST_F(HistoryCliTest, AHistoryOfOnlyDamagedLinesSaysSo) {
  // The program has not run in this test, so the folder is missing, and ofstream would not create
  // it.
  std::filesystem::create_directories(HistoryPath().parent_path());
  {
    std::ofstream out(HistoryPath(), std::ios::binary);
    // The first line breaks off inside a key. The second is well-formed JSON with the largest
    // signed 64-bit number as its time, so a syntax check alone would let it through; both must be
    // counted.
    out << "{\"kind\":\"print\",\"fi\n"
        << "{\"kind\":\"print\",\"result\":\"completed\",\"printer_time_ms\":"
           "9223372036854775807}\n";
  }
  ::chmod(HistoryPath().c_str(), 0600);
  const CliRun r = Cli({"history"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("no jobs recorded yet"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("2 line(s) of " + HistoryPath().string() + " are no job record"),
            std::string::npos)
      << r.Err;
}

TEST_F(HistoryCliTest, AFifoAsTheHistoryIsRefusedAtOnce) {
  const std::filesystem::path fifo = dir_ / "history.fifo";
  // Opening a FIFO for reading normally blocks until a writer appears, so without a check of the
  // file type the command would hang here instead of returning status 2.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const CliRun r = Cli({"history", "--file", fifo.string()});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("is not a regular file"), std::string::npos) << r.Err;
}

// halvex-cli started in the background, for the signals.
class Background {
 public:
  Background(const test::TempDir& dir, std::vector<std::string> args) : errPath_(dir / "bg.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Truncation matters because two jobs of one test share this file: text left by the first
    // would satisfy WaitFor for the second.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program's own name goes in as argv[0] before the pointers are collected; inserting later
    // would leave them dangling.
    args.insert(args.begin(), HALVEX_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number and may leave the pid unspecified, so it is reset to -1
    // for Started and the destructor.
    if (posix_spawn(&pid_, HALVEX_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    // A failed ASSERT leaves the test early, and the child must not outlive it. Once Wait has
    // reaped the child, its pid may belong to another process, so no signal is sent then.
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  std::string Err() const { return test::ReadWholeFile(errPath_); }
  // Waits (real time, at most `limitMs`) until stderr holds `text`.
  bool WaitFor(const std::string& text, int limitMs = 30'000) const {
    for (int waited = 0; waited < limitMs; waited += 10) {
      // The whole file is searched on each pass, so text that the program writes in several pieces
      // is still found.
      if (Err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Assert Started first: with a pid of -1, kill would address every process this one may signal.
  void Interrupt() const { ::kill(pid_, SIGINT); }
  // The exit status; -1 when it ended by a signal.
  int Wait() {
    int status = 0;
    // Set before waiting so that the destructor does not kill or wait again. Call Wait once; a
    // second waitpid would find no child and give -1.
    ended_ = true;
    if (waitpid(pid_, &status, 0) != pid_ || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  bool Started() const { return pid_ > 0; }

 private:
  std::filesystem::path errPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

TEST_F(HistoryCliTest, CtrlCStopsTheJobAndTheSecondEndsTheProgram) {
  // On the real clock, a printer that never answers the first handshake holds the job.
  {
    Background job(dir_, {"print", file_.string(), "--printer", "virtual", "--realtime", "--faults",
                          "silent@1", "--settings", (dir_ / "cylinder.ini").string()});
    ASSERT_TRUE(job.Started());
    // The progress line is drawn once the job has begun, after the watch was set up.
    ASSERT_TRUE(job.WaitFor("print:   0%")) << job.Err();
    job.Interrupt();
    EXPECT_EQ(job.Wait(), 5) << job.Err();
    EXPECT_NE(job.Err().find("stopping the job"), std::string::npos) << job.Err();
  }
  // Read only after Wait has returned, when the program can no longer be writing its record.
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].Result, HistoryResult::Stopped);

  {
    // The end's 0xAA takes its whole 1,500 ms limit here, so the second Ctrl-C finds the job
    // still ending.
    Background job(dir_,
                   {"print", file_.string(), "--printer", "virtual", "--realtime", "--faults",
                    "silent@1,ctrl-timeout@2", "--settings", (dir_ / "cylinder.ini").string()});
    ASSERT_TRUE(job.Started());
    ASSERT_TRUE(job.WaitFor("print:   0%")) << job.Err();
    job.Interrupt();
    // The second signal waits for this message: a SIGINT sent while another is still pending is
    // merged with it, and the program would see just one.
    ASSERT_TRUE(job.WaitFor("stopping the job")) << job.Err();
    job.Interrupt();
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. It must be a real exit status,
    // because Wait gives -1 for a death by signal.
    EXPECT_EQ(job.Wait(), 130) << job.Err();
    EXPECT_NE(job.Err().find("ended at once"), std::string::npos) << job.Err();
  }
  const std::vector<HistoryRecord> records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Result, HistoryResult::Interrupted);

  const CliRun listed = Cli({"history"});
  ASSERT_EQ(Rows(listed.Out).size(), 2u) << listed.Out;
  EXPECT_NE(Rows(listed.Out)[0].find("stopped"), std::string::npos) << listed.Out;
  EXPECT_NE(Rows(listed.Out)[1].find("interrupted"), std::string::npos) << listed.Out;
}

TEST_F(HistoryCliTest, AHistoryThatCannotBeWrittenDoesNotStopTheJob) {
  // A folder where the history file should be.
  std::filesystem::create_directories(HistoryPath());
  // A folder cannot be opened for writing as a file, so recording fails; the print must still end
  // with status 0 and merely report it.
  const CliRun r = Cli({"print", file_.string(), "--printer", "virtual", "--settings",
                        (dir_ / "cylinder.ini").string()});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("printed"), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("not recorded in the history"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace halvex
