// SPDX-License-Identifier: Apache-2.0
// `halvex-cli history`: the last jobs of the job history as a table, newest last.

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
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
  bool Json = false;
};

// One JSON object on stdout: the file, its records as the file holds them, and how many lines
// were no record.
void PrintHistoryJson(const std::filesystem::path& path, const HistoryReadResult& read) {
  nlohmann::json records = nlohmann::json::array();
  for (const HistoryRecord& r : read.Records)
    records.push_back(nlohmann::json::parse(EncodeHistoryLine(r)));
  const nlohmann::json out = {
      {"history_file", path.empty() ? nlohmann::json() : nlohmann::json(path.string())},
      {"records", std::move(records)},
      {"unreadable_lines", read.UnreadableLines}};
  // A path that is not UTF-8 is shown with U+FFFD, as the history file itself holds it.
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

// "--last" takes a whole number written in decimal digits; CLI11 alone would take "-1" as the
// largest count there is (and list everything) and "010" as eight. Leading zeros go before CLI11
// reads the number.
std::string CheckCount(std::string& text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return "must be a whole number of 0 or more, not " + text;
  text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
  return {};
}

int RunHistory(const HistoryOptions& options) {
  const std::filesystem::path path =
      options.File.empty() ? DefaultHistoryPath() : std::filesystem::path(options.File);
  const HistoryReadResult read = HistoryFile(path).ReadLast(options.Last);
  if (!read.Error.empty()) {
    std::cerr << "halvex-cli: " << read.Error << "\n";
    return kExitUsage;
  }
  if (options.Json) {
    PrintHistoryJson(path, read);
  } else if (read.Missing || read.Records.empty()) {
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
  history->add_option("--last", options->Last, "How many jobs to list; 0 lists all (default 20)")
      ->transform(CLI::Validator(CheckCount, "", "count"));
  history->add_option("--file", options->File,
                      "The history file (default $XDG_DATA_HOME/halvex/history.jsonl, else "
                      "~/.local/share/halvex/history.jsonl)");
  history->add_flag("--json", options->Json,
                    "Print one JSON object: the history file's path, its records (the fields "
                    "of the file's lines) and the count of lines that are no record");
  history->callback([options, &runner] { runner = [options] { return RunHistory(*options); }; });
}

}  // namespace halvex::cli
