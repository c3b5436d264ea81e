// SPDX-License-Identifier: Apache-2.0
// `halvex-cli print FILE.prn`: Open File and Print as the window does them, on the USB printer or
// the virtual one, waiting for the job to end.

#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/printer_session.h"
#include "common/duration_text.h"
#include "jobs/job_commands.h"
#include "preview/dot_preview.h"
#include "preview/print_plan.h"

namespace halvex::cli {

namespace {

// Carries one print job from its arguments to an exit code. AddPrintCommand ties the arguments to
// a shared PrintOptions and leaves a callable in the runner, which does its work only after
// parsing. RunPrint then makes the session, opens the file, gets the preview ready, starts the job
// and waits for it. The preview has its output file, memory and band sink before the start,
// because it is filled while the job runs. History, capture and preview are settled afterwards, in
// that order.
struct PrintOptions {
  std::string File;
  PrinterOptions Printer;
  std::string Preview;
  uint64_t PreviewLimitMb = kDefaultPreviewLimitMb;
  // Kept as text because the request carries the operator's entries as typed; ReadOperatorNumbers
  // turns them into numbers and reports a range problem.
  std::string UvLedInterval = "0";
  std::string AddWhiteTimes = "0";
  int FeatherType = 0;
};

int RunPrint(const PrintOptions& options) {
  if (!options.Preview.empty() && options.Printer.Printer != "virtual") {
    std::cerr << "halvex-cli: --preview needs --printer virtual (it shows what the virtual "
                 "printer's head laid down)\n";
    return kExitUsage;
  }
  // Before any thread starts, so that only the watch sees Ctrl-C.
  InterruptWatch interrupts;
  int exitCode = kExitOk;
  std::vector<std::filesystem::path> outputs;
  if (!options.Preview.empty()) outputs.emplace_back(options.Preview);
  std::unique_ptr<PrinterSession> session =
      PrinterSession::Make(options.Printer, "print", {options.File}, outputs, exitCode);
  if (!session) return exitCode;
  PrintSystem& system = session->System();
  // Until this call the watch holds no reactions, so a Ctrl-C while the session is being made ends
  // the program with 128 + 2 = 130.
  session->StopOnInterrupt(interrupts);

  const OpenFileResult opened = system.OpenJobFile(options.File);
  if (!opened.Opened) {
    std::cerr << "halvex-cli: cannot open '" << options.File << "': " << opened.OpenError << "\n";
    return kExitUsage;
  }
  // A nozzle check goes on after a rejection, since it needs only the header; a print ends here.
  if (opened.Rejection) {
    session->Panel().ShowMessage(*opened.Rejection);
    return kExitRejected;
  }

  PrintRequest request;
  request.UvLedIntervalText = options.UvLedInterval;
  request.AddWhiteTimesText = options.AddWhiteTimes;
  request.FeatherTypeIndex = options.FeatherType;

  // Both live outside the block below: the band sink borrows the preview during the job, and the
  // file is committed only after it.
  std::unique_ptr<DotPreview> preview;
  std::unique_ptr<OutputFile> previewFile;
  if (!options.Preview.empty()) {
    // Before the job, so a preview that cannot be written, or would overwrite an input, costs
    // no print.
    std::vector<std::filesystem::path> previewOthers = session->Inputs();
    if (!options.Printer.Capture.empty()) previewOthers.emplace_back(options.Printer.Capture);
    previewFile = std::make_unique<OutputFile>("preview", options.Preview);
    std::string refusal;
    // From here a temporary may exist; the early returns below leave its removal to the destructor
    // of previewFile.
    if (!previewFile->Prepare(previewOthers, &refusal)) {
      std::cerr << "halvex-cli: " << refusal << "\n";
      return kExitUsage;
    }
    // An end through std::_Exit runs no destructors, so the session is told of the file as soon as
    // it is prepared.
    session->RemoveOnAbruptEnd(*previewFile);
    PrintPlan plan;
    // Values the Print step refuses make no job; the plan only matters for a job that runs.
    const OperatorNumbers numbers = ReadOperatorNumbers(request);
    if (auto error = PlanPrint(options.File, static_cast<uint8_t>(options.FeatherType),
                               numbers.RangeProblem ? 0 : numbers.AddWhiteTimes, plan)) {
      std::cerr << "halvex-cli: cannot plan the preview: " << *error << "\n";
      return kExitUsage;
    }
    // The preview is held in memory whole: a file too large for it is said before the job, not
    // found out by the allocator halfway through.
    const uint64_t needMb = (PreviewMemoryBytes(plan) + (1 << 20) - 1) >> 20;
    // needMb is rounded up to whole units of 2^20 bytes: 1048576 bytes give 1, 1048577 give 2. A
    // need equal to the limit passes.
    if (needMb > options.PreviewLimitMb) {
      std::cerr << "halvex-cli: the preview of " << options.File << " would take " << needMb
                << " MB of memory, more than its limit of " << options.PreviewLimitMb
                << " MB; print without --preview, or raise the limit with --preview-limit-mb\n";
      return kExitUsage;
    }
    // The limit is what the user allows, not what the machine has, so the allocation can still
    // fail. Caught here, the message can name the file and the size.
    try {
      preview = std::make_unique<DotPreview>(std::move(plan));
    } catch (const std::bad_alloc&) {
      std::cerr << "halvex-cli: not enough memory for the preview of " << options.File << " ("
                << needMb << " MB); print without --preview\n";
      return kExitUsage;
    }
    DotPreview* target = preview.get();
    // Virtual() can be used because --preview was refused at the top for any other printer. The
    // sink is set before StartPrint so that no early band is missed.
    session->Virtual()->SetBandSink(
        [target](const PrintedBand& band) {
          target->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
        },
        true);
  }

  const StartResult started = system.StartPrint(request, system.JobFilePath());
  if (started != StartResult::Started) {
    // The file may have been replaced since it was opened (by a folder or a named pipe, say).
    if (started == StartResult::NoFile && !system.JobFileError().empty())
      std::cerr << "halvex-cli: cannot open '" << options.File << "': " << system.JobFileError()
                << "\n";
    session->ReportHistory();
    session->FinishCapture();
    return PrinterSession::ExitCodeOf(started);
  }
  system.WaitForWorker();
  session->ReportHistory();
  const JobOutcome outcome = system.LastOutcome();
  // Read before the capture is finished; it counts from the last SetProgressRange on the link's
  // clock.
  const int64_t printerUs = session->Panel().ElapsedUs();

  int code = kExitOk;
  // An outcome without a case would keep kExitOk, so a new one needs its own.
  switch (outcome) {
    case JobOutcome::Completed:
      std::cerr << "printed " << options.File << ": " << system.BandsHandedOver()
                << " bands, printer time " << DurationText(printerUs / 1'000'000) << "\n";
      break;
    case JobOutcome::PrinterAborted:
      std::cerr << "the printer ended the job after " << system.BandsHandedOver() << " bands\n";
      code = kExitAborted;
      break;
    case JobOutcome::Stopped:
      std::cerr << "stopped " << options.File << " after " << system.BandsHandedOver()
                << " bands; the printer got the end of the job\n";
      code = kExitStopped;
      break;
    case JobOutcome::NoAnswer:
      std::cerr << "ended " << options.File << " after " << system.BandsHandedOver()
                << " bands: the printer stopped answering\n";
      code = kExitNoAnswer;
      break;
    case JobOutcome::ReadFailed:
      std::cerr << "ended " << options.File << " after " << system.BandsHandedOver()
                << " bands: the file could not be read whole\n";
      code = kExitUsage;
      break;
    case JobOutcome::Refused:
    case JobOutcome::None:
      code = kExitRejected;
      break;
  }
  // FinishCapture stands first in the condition so that it runs whatever the code is. Its failure
  // replaces only kExitOk: a stopped job still returns kExitStopped.
  if (!session->FinishCapture() && code == kExitOk) code = kExitUsage;
  // A job that was stopped or aborted still gets a picture, of the bands that reached the sink.
  if (preview && outcome != JobOutcome::Refused) {
    std::string error;
    // The output file has its own temporary (or is a device or a pipe): written in place.
    if (auto written = preview->WritePng(previewFile->WritePath(), FileWriting::InPlace)) {
      // Discard leaves the write path set, so InTermsOfPath can still replace the temporary's name
      // afterwards.
      previewFile->Discard();
      std::cerr << "halvex-cli: " << previewFile->InTermsOfPath(*written) << "\n";
      if (code == kExitOk) code = kExitUsage;
    } else if (!previewFile->Commit(&error)) {
      std::cerr << "halvex-cli: " << error << "\n";
      if (code == kExitOk) code = kExitUsage;
    } else {
      std::cerr << "preview: " << options.Preview << "\n";
    }
  }
  return code;
}

}  // namespace

void AddPrintCommand(CLI::App& app, CommandRunner& runner) {
  // Shared because the parser fills the fields after this function has returned, and the stored
  // callable reads them later still.
  auto options = std::make_shared<PrintOptions>();
  CLI::App* print = app.add_subcommand(
      "print", "Print a .prn file as the window's Print does, and wait until the job has ended");
  print->add_option("file", options->File, "The .prn print file")->required();
  AddPrinterOptions(*print, options->Printer, true);
  print->add_option("--preview", options->Preview,
                    "Write a picture of the dots the head laid down (virtual printer only)");
  print->add_option("--preview-limit-mb", options->PreviewLimitMb,
                    "The memory the preview may take, in MB; a larger one is refused before the "
                    "job (default 1024)");
  print->add_option("--uv-led-interval", options->UvLedInterval,
                    "UV LED Interval, 0 to 255 (default 0)");
  print->add_option("--add-white-times", options->AddWhiteTimes,
                    "Add White Times, 0 to 255 (default 0)");
  // Checked by the parser, so 3 is a usage error before a session exists, and the later cast to
  // uint8_t loses nothing.
  print
      ->add_option("--feather-type", options->FeatherType,
                   "FeatherType: 0 Sharp edges (default), 1 Smooth, 2 Gaussian Smooth")
      ->check(CLI::Range(0, 2));
  print->callback([options, &runner] { runner = [options] { return RunPrint(*options); }; });
}

}  // namespace halvex::cli
