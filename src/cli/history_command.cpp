// `halvex-cli history`: the last jobs of the job history as a table, newest last.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "history/history_table.h"
#include "history/job_history.h"

namespace halvex::cli {

namespace {

struct HistoryOptions {
  size_t Last = 20;
  std::string File;
};

int RunHistory(const HistoryOptions& options) {
  const std::filesystem::path path =
      options.File.empty() ? DefaultHistoryPath() : std::filesystem::path(options.File);
  const HistoryReadResult read = HistoryFile(path).ReadLast(options.Last);
  if (!read.Error.empty()) {
    std::cerr << "halvex-cli: " << read.Error << "\n";
    return kExitUsage;
  }
  if (read.Missing || read.Records.empty()) {
    std::cerr << "no jobs recorded yet (" << (path.empty() ? "no home folder" : path.string())
              << ")\n";
  } else {
    std::fputs(HistoryTable(read.Records).c_str(), stdout);
  }
  // Said whether or not any record was left: a history of damaged lines is not an empty one.
  if (read.UnreadableLines > 0)
    std::cerr << "halvex-cli: " << read.UnreadableLines << " line(s) of " << path.string()
              << " are no job record and were left out\n";
  return kExitOk;
}

}  // namespace

void AddHistoryCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<HistoryOptions>();
  CLI::App* history = app.add_subcommand(
      "history", "List the last jobs and nozzle checks of the job history, newest last");
  history->add_option("--last", options->Last, "How many jobs to list; 0 lists all (default 20)");
  history->add_option("--file", options->File,
                      "The history file (default $XDG_DATA_HOME/halvex/history.jsonl, else "
                      "~/.local/share/halvex/history.jsonl)");
  history->callback([options, &runner] { runner = [options] { return RunHistory(*options); }; });
}

}  // namespace halvex::cli
