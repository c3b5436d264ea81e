// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the built halvex-cli as a child process the test can hold on to: send it signals while it
// runs, give it a file size limit (a disk that fills up), or hand it a stderr whose reader has
// already gone (a pipe into `head -1` that has ended).

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {

struct ChildOptions {
  // RLIMIT_FSIZE: no file the child writes may grow past this many bytes.
  std::optional<rlim_t> FileSizeLimit;
  // stderr is a pipe with no reader left: every write to it fails with EPIPE (and SIGPIPE).
  bool StderrReaderGone = false;
};

class CliChild {
 public:
  CliChild(const TempDir& dir, std::vector<std::string> args, ChildOptions options = {})
      : errPath_(dir / "child.err") {
    args.insert(args.begin(), HALVEX_CLI_PATH);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (options.StderrReaderGone) {
      if (::pipe(pipeFds) != 0) return;
      ::close(pipeFds[0]);
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe between fork and exec.
      if (options.FileSizeLimit) {
        const rlimit limit{*options.FileSizeLimit, *options.FileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
      }
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open("/dev/null", O_WRONLY);
      const int err = options.StderrReaderGone
                          ? pipeFds[1]
                          : ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(in, STDIN_FILENO);
      ::dup2(out, STDOUT_FILENO);
      ::dup2(err, STDERR_FILENO);
      ::execv(HALVEX_CLI_PATH, argv.data());
      ::_exit(127);
    }
    if (options.StderrReaderGone) ::close(pipeFds[1]);
  }
  ~CliChild() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  CliChild(const CliChild&) = delete;
  CliChild& operator=(const CliChild&) = delete;

  bool Started() const { return pid_ > 0; }
  std::string Err() const { return ReadWholeFile(errPath_); }
  // Waits (real time, at most `limitMs`) until stderr holds `text`.
  bool WaitFor(const std::string& text, int limitMs = 30'000) const {
    for (int waited = 0; waited < limitMs; waited += 10) {
      if (Err().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void Signal(int signal) const { ::kill(pid_, signal); }
  // The exit status; minus the signal's number when a signal ended it.
  int Wait() {
    int status = 0;
    ended_ = true;
    if (::waitpid(pid_, &status, 0) != pid_) return -1000;
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1000;
  }

 private:
  std::filesystem::path errPath_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

}  // namespace halvex::test
