#pragma once
// The subcommands of halvex-cli. Each lives in a source file of its own and registers itself on
// the CLI11 app; the one chosen on the command line hands main a runner that gives the exit code.

#include <CLI/CLI.hpp>

#include <functional>

namespace halvex::cli {

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRejected = 1;  // the file or the values were refused
inline constexpr int kExitUsage = 2;     // a usage error or a file that cannot be read

using CommandRunner = std::function<int()>;

// `halvex-cli info FILE.prn`: the five texts the window shows for an opened file.
void AddInfoCommand(CLI::App& app, CommandRunner& runner);

}  // namespace halvex::cli
