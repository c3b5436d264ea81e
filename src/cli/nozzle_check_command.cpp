// SPDX-License-Identifier: Apache-2.0
// `halvex-cli nozzle-check`: the window's Nozzle Check on the USB printer or the virtual one.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/printer_session.h"
#include "common/duration_text.h"

namespace halvex::cli {

namespace {

struct NozzleCheckOptions {
  PrinterOptions Printer;
  std::string File;
};

int RunNozzleCheck(const NozzleCheckOptions& options) {
  // Before any thread starts, so that only the watch sees Ctrl-C.
  InterruptWatch interrupts;
  int exitCode = kExitOk;
  std::vector<std::filesystem::path> inputs;
  if (!options.File.empty()) inputs.emplace_back(options.File);
  std::unique_ptr<PrinterSession> session =
      PrinterSession::Make(options.Printer, "nozzle-check", inputs, {}, exitCode);
  if (!session) return exitCode;
  PrintSystem& system = session->System();
  session->StopOnInterrupt(interrupts);
  if (!options.File.empty()) {
    // As an opened file does in the window, its header gives the pass count and the image mode,
    // also when it could not be printed.
    const OpenFileResult opened = system.OpenJobFile(options.File);
    if (!opened.Opened) {
      std::cerr << "halvex-cli: cannot open '" << options.File << "': " << opened.OpenError << "\n";
      return kExitUsage;
    }
    if (opened.Rejection) session->Panel().ShowMessage(*opened.Rejection);
  }
  const StartResult started = system.StartNozzleCheck();
  if (started != StartResult::Started) {
    session->ReportHistory();
    session->FinishCapture();
    return PrinterSession::ExitCodeOf(started);
  }
  system.WaitForWorker();
  session->ReportHistory();
  const JobOutcome outcome = system.LastOutcome();
  int code = kExitOk;
  if (outcome == JobOutcome::Stopped) {
    std::cerr << "nozzle check stopped; the printer got the end of the job\n";
    code = kExitStopped;
  } else if (outcome == JobOutcome::NoAnswer) {
    std::cerr << "nozzle check ended: the printer stopped answering\n";
    code = kExitNoAnswer;
  } else {
    std::cerr << "nozzle check printed, printer time "
              << DurationText(session->Panel().ElapsedUs() / 1'000'000) << "\n";
  }
  if (!session->FinishCapture() && code == kExitOk) code = kExitUsage;
  return code;
}

}  // namespace

void AddNozzleCheckCommand(CLI::App& app, CommandRunner& runner) {
  auto options = std::make_shared<NozzleCheckOptions>();
  CLI::App* check = app.add_subcommand(
      "nozzle-check", "Print the nozzle-check pattern as the window's Nozzle Check does");
  AddPrinterOptions(*check, options->Printer, false);
  check->add_option("--file", options->File,
                    "A .prn file whose header gives the pass count and image mode, as after "
                    "Open File in the window (without it both are 0)");
  check->callback([options, &runner] { runner = [options] { return RunNozzleCheck(*options); }; });
}

}  // namespace halvex::cli
