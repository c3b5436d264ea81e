// SPDX-License-Identifier: Apache-2.0
#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/terminal_panel.h"
#include "common/clock.h"
#include "settings/step_settings.h"
#include "system/print_system.h"

namespace halvex::cli {

namespace {

struct InfoOptions {
  std::string File;
  bool Json = false;
};

// The messages the reading of the header shows, kept for the JSON object instead of stderr.
class CollectingPanel final : public OperatorPanel {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}

  std::vector<std::string> Messages;
};

// One JSON object on stdout: the five texts by the window's labels, the seven header values as
// read, whether the file can be printed and why not, and the messages the reading showed.
void PrintInfoJson(const std::string& file, const OpenFileResult& result, const JobPlan& job,
                   const std::vector<std::string>& messages) {
  const JobSummary& s = result.Summary;
  const nlohmann::json out = {
      {"file", file},
      {"accepted", result.Accepted()},
      {"rejection", result.Rejection ? nlohmann::json(*result.Rejection) : nlohmann::json()},
      {"messages", messages},
      {"texts",
       {{"dpi", s.PassText},
        {"print_mode", s.ModeText},
        {"width", s.WidthText},
        {"height", s.HeightText},
        {"print_direction", s.DirectionText}}},
      {"header",
       {{"row_count", job.RowCount},
        {"bits_per_pixel", job.BitsPerPixel},
        {"x_resolution", job.XResolution},
        {"y_resolution", job.YResolution},
        {"row_bytes", job.RowBytes},
        {"print_direction", job.PrintDirection},
        {"image_mode", job.ImageMode}}},
      {"pass_count", job.PassCount}};
  // A file name that is not UTF-8 is shown with U+FFFD: the object stays valid JSON.
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}

int RunInfo(const InfoOptions& options) {
  SteadyClock clock;
  TerminalPanel terminal;
  CollectingPanel collected;
  OperatorPanel& panel = options.Json ? static_cast<OperatorPanel&>(collected) : terminal;
  // Info reads no settings: it must not create the settings file on a machine that only looks.
  PrintSystem system(clock, panel, kSettingsPath);
  const OpenFileResult result = system.OpenJobFile(options.File);
  if (!result.Opened) {
    std::cerr << "halvex-cli: cannot open '" << options.File << "': " << result.OpenError << "\n";
    return kExitUsage;
  }
  if (options.Json) {
    PrintInfoJson(options.File, result, result.Header, collected.Messages);
    return result.Rejection ? kExitRejected : kExitOk;
  }
  const JobSummary& s = result.Summary;
  std::cout << "DPI: " << s.PassText << "\n"
            << "Print mode: " << s.ModeText << "\n"
            << "Width: " << s.WidthText << "\n"
            << "Height: " << s.HeightText << "\n"
            << "Print direction: " << s.DirectionText << "\n";
  std::cout.flush();
  if (result.Rejection) {
    panel.ShowMessage(*result.Rejection);
    return kExitRejected;
  }
  return kExitOk;
}

}  // namespace

void AddInfoCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info",
      "Show what the operator window shows for a print file, and whether it can be printed");
  info->add_option("file", options->File, "The .prn print file")->required();
  info->add_flag("--json", options->Json,
                 "Print one JSON object (the five texts, the header values, whether the file "
                 "can be printed and why not) instead of the five lines");
  info->callback([options, &runner] { runner = [options] { return RunInfo(*options); }; });
}

}  // namespace halvex::cli
