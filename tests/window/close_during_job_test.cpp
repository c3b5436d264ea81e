// SPDX-License-Identifier: Apache-2.0
// Closing the window ("Stop and quit") while the worker is held for good in a transfer or a
// status read ends the program cleanly once the quit's bound has passed, and nothing more
// reaches the printer. The window runs in a child process
// (window_close_child), since the end is the end of a process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "history/job_history.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace halvex::test {
namespace {

struct ChildRun {
  std::vector<std::string> Lines;
  int ExitStatus = -1;
  bool Signalled = false;
  // From the child's "closing" line to the end of its output (its exit).
  std::chrono::milliseconds CloseToEnd{-1};
};

// Runs the child until it ends, killing it after `limit` so a hang fails instead of blocking.
ChildRun RunChild(const std::string& mode, const std::string& dir, std::chrono::seconds limit) {
  ChildRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = HALVEX_CLOSE_CHILD;
  std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()),
                             const_cast<char*>(dir.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return run;
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  Clock::time_point closing{};
  std::string pending;
  char buffer[4096];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd fd{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      run.Lines.push_back("(killed: no end within the limit)");
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) {
      if (closing != Clock::time_point{})
        run.CloseToEnd =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - closing);
      break;
    }
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      run.Lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (run.Lines.back() == "closing") closing = Clock::now();
    }
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Signalled = WIFSIGNALED(status);
  if (WIFEXITED(status)) run.ExitStatus = WEXITSTATUS(status);
  return run;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::ostringstream text;
  for (const auto& line : lines) text << line << '\n';
  return text.str();
}

class CloseDuringJobTest : public ::testing::TestWithParam<const char*> {};

TEST_P(CloseDuringJobTest, EndsWithinTheBoundAndSendsNothingMore) {
  TempDir dir;
  const ChildRun run = RunChild(GetParam(), dir.Path().string(), std::chrono::seconds(20));
  const std::string output = Joined(run.Lines);
  EXPECT_FALSE(run.Signalled) << output;
  EXPECT_EQ(run.ExitStatus, 0) << output;

  size_t closing = run.Lines.size();
  for (size_t i = 0; i < run.Lines.size(); ++i)
    if (run.Lines[i] == "closing") closing = i;
  ASSERT_LT(closing, run.Lines.size()) << output;
  EXPECT_EQ(closing + 1, run.Lines.size()) << "nothing after the close:\n" << output;
  // The child's bound is 1.5 s: the program waits that long for the end steps, then is gone
  // within a second more.
  RecordProperty("close_to_end_ms", std::to_string(run.CloseToEnd.count()));
  EXPECT_GE(run.CloseToEnd.count(), 1400);
  EXPECT_LT(run.CloseToEnd.count(), 2500);
  // The job could not end: its record says it was interrupted.
  const HistoryReadResult history = HistoryFile(dir / "history.jsonl").ReadLast(0);
  ASSERT_EQ(history.Records.size(), 1u);
  EXPECT_EQ(history.Records[0].Result, HistoryResult::Interrupted);
}

INSTANTIATE_TEST_SUITE_P(HeldWorker, CloseDuringJobTest, ::testing::Values("bulk", "status"));

}  // namespace
}  // namespace halvex::test
