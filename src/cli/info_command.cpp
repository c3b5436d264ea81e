#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/terminal_panel.h"
#include "common/clock.h"
#include "settings/step_settings.h"
#include "system/print_system.h"

namespace halvex::cli {

namespace {

struct InfoOptions {
  std::string File;
};

int RunInfo(const InfoOptions& options) {
  SteadyClock clock;
  TerminalPanel panel;
  // Info reads no settings: it must not create the settings file on a machine that only looks.
  PrintSystem system(clock, panel, kSettingsPath);
  const OpenFileResult result = system.OpenJobFile(options.File);
  if (!result.Opened) {
    std::cerr << "halvex-cli: cannot open '" << options.File << "': " << result.OpenError << "\n";
    return kExitUsage;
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
  info->callback([options, &runner] { runner = [options] { return RunInfo(*options); }; });
}

}  // namespace halvex::cli
