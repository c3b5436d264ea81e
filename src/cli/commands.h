// SPDX-License-Identifier: Apache-2.0
#pragma once
// The subcommands of halvex-cli. Each lives in a source file of its own and registers itself on
// the CLI11 app; the one chosen on the command line hands main a runner that gives the exit code.

#include <CLI/CLI.hpp>

#include <functional>

namespace halvex::cli {

// Exit codes shared by the subcommands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRejected = 1;   // the file or the values were refused
inline constexpr int kExitUsage = 2;      // a usage error or a file that cannot be read
inline constexpr int kExitAborted = 3;    // the printer ended the job (status 0xF0)
inline constexpr int kExitNoPrinter = 4;  // no usable printer ("Please connect the USB cable.")
inline constexpr int kExitStopped = 5;    // the operator stopped the job (Ctrl-C)
inline constexpr int kExitNoAnswer = 6;   // the printer stopped answering; the job was ended

using CommandRunner = std::function<int()>;

// `halvex-cli info FILE.prn`: the five texts the window shows for an opened file.
void AddInfoCommand(CLI::App& app, CommandRunner& runner);
// `halvex-cli print FILE.prn`: Open File and Print, waiting for the job.
void AddPrintCommand(CLI::App& app, CommandRunner& runner);
// `halvex-cli nozzle-check`: Nozzle Check.
void AddNozzleCheckCommand(CLI::App& app, CommandRunner& runner);
// `halvex-cli make-prn IMAGE.png OUT.prn`: a print file from a picture.
void AddMakePrnCommand(CLI::App& app, CommandRunner& runner);
// `halvex-cli history`: the last jobs of the job history, as a table.
void AddHistoryCommand(CLI::App& app, CommandRunner& runner);

}  // namespace halvex::cli
