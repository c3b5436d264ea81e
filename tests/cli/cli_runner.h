// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs the built halvex-cli with stdin from /dev/null and stdout, stderr into files of `dir`.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace halvex::test {

struct CliRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

inline std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// As RunHalvexCli, but a run that has not ended after `limitSeconds` is killed: a hang then fails
// the test with ExitCode -1 (and TimedOut) instead of holding the suite. 0: no limit.
struct BoundedCliRun : CliRun {
  bool TimedOut = false;
};

inline BoundedCliRun RunHalvexCliWithin(const TempDir& dir, const std::vector<std::string>& args,
                                        int limitSeconds) {
  const auto outPath = dir / "stdout.txt";
  const auto errPath = dir / "stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {HALVEX_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  BoundedCliRun r;
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, HALVEX_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  if (limitSeconds <= 0) {
    if (waitpid(pid, &status, 0) != pid) return r;
  } else {
    for (int waitedMs = 0;; waitedMs += 10) {
      if (waitpid(pid, &status, WNOHANG) == pid) break;
      if (waitedMs >= limitSeconds * 1000) {
        r.TimedOut = true;
        ::kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        break;
      }
      ::usleep(10'000);
    }
  }
  if (!r.TimedOut && WIFEXITED(status)) r.ExitCode = WEXITSTATUS(status);
  r.Out = ReadWholeFile(outPath);
  r.Err = ReadWholeFile(errPath);
  return r;
}

inline CliRun RunHalvexCli(const TempDir& dir, const std::vector<std::string>& args) {
  return RunHalvexCliWithin(dir, args, 0);
}

}  // namespace halvex::test
