// `halvex-cli history`: the last jobs of the job history as a table, newest last.

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/job_panel.h"
#include "history/job_history.h"

namespace halvex::cli {

namespace {

struct HistoryOptions {
  size_t Last = 20;
  std::string File;
};

// "2025-01-31T08:15:02.123Z" as "2025-01-31 08:15:02".
std::string ShortTime(const std::string& iso) {
  if (iso.size() < 19) return iso;
  std::string text = iso.substr(0, 19);
  text[10] = ' ';
  return text;
}

// The file's name, then the refusal's message on one line (its Chinese and English halves
// joined).
std::string Note(const HistoryRecord& r) {
  std::string note = r.FilePath.empty() ? std::string("-") : r.FilePath;
  if (!r.Message.empty()) {
    std::string message = r.Message;
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at))
      message.replace(at, 1, " / ");
    note += ": " + message;
  }
  return note;
}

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
    return kExitOk;
  }
  std::printf("%-19s  %-12s  %-16s  %7s  %7s  %9s  %s\n", "Started (UTC)", "Kind", "Result",
              "Printed", "Skipped", "Time", "File");
  for (const HistoryRecord& r : read.Records) {
    const std::string time = JobPanel::FormatDuration(r.PrinterTimeMs * 1000);
    std::printf("%-19s  %-12s  %-16s  %7u  %7u  %9s  %s\n", ShortTime(r.StartTime).c_str(),
                r.Kind.c_str(), std::string(HistoryResultName(r.Result)).c_str(), r.BandsPrinted,
                r.BandsSkipped, time.c_str(), Note(r).c_str());
  }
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
