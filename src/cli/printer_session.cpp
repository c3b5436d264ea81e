// SPDX-License-Identifier: Apache-2.0
#include "cli/printer_session.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <iostream>
#include <limits>

#include "cli/commands.h"
#include "history/job_history.h"
#include "settings/step_settings.h"
#include "sim/fault_script.h"
#include "usb/libusb_port.h"

namespace halvex::cli {

// Turns the printer options of a command line into a working stack of objects and takes it apart
// again. Make builds from the bottom up: the clock, the USB or virtual port, an optional capture,
// the job panel, and last the PrintSystem that drives them. A problem on the way ends it with a
// message on stderr and an exit code. The command then hooks up StopOnInterrupt for signals, and
// calls FinishCapture once the job is over, which gives the capture its final name. The signal
// handlers and the command's thread share the list of temporaries, so a mutex guards it.
void AddPrinterOptions(CLI::App& command, PrinterOptions& options, bool withSnapLength) {
  command.add_option("--printer", options.Printer, "The printer: usb (default) or virtual")
      ->check(CLI::IsMember({"usb", "virtual"}));
  command.add_option("--capture", options.Capture,
                     "Write every USB transfer to this file as a usbmon pcap capture");
  if (withSnapLength) {
    command
        .add_option("--capture-snaplen", options.CaptureSnapLength,
                    "Keep at most this many payload bytes of each captured transfer")
        ->check(CLI::Range(uint32_t{1}, std::numeric_limits<uint32_t>::max()));
  }
  command.add_option("--faults", options.Faults,
                     "Fault script for the virtual printer (e.g. bulk-fail@2,not-ready@3x60)");
  command.add_flag("--realtime", options.Realtime,
                   "Run the virtual printer on the real clock (default: the virtual clock)");
  command.add_option("--settings", options.Settings,
                     std::string("The feed-step settings file (default ") + kSettingsPath + ")");
  command
      .add_option("--answer-timeout", options.AnswerTimeoutS,
                  "End the job when the printer's answer has not changed for this many seconds "
                  "of printer time (default 600)")
      ->check(CLI::Range(1u, 86400u));
}

std::unique_ptr<PrinterSession> PrinterSession::Make(
    const PrinterOptions& options, const char* label,
    const std::vector<std::filesystem::path>& inputs,
    const std::vector<std::filesystem::path>& otherOutputs, int& exitCode) {
  exitCode = kExitOk;
  const bool virtualPrinter = options.Printer == "virtual";
  if (!virtualPrinter && !options.Faults.empty()) {
    std::cerr << "halvex-cli: --faults needs --printer virtual\n";
    exitCode = kExitUsage;
    return nullptr;
  }
  if (!virtualPrinter && options.Realtime) {
    std::cerr << "halvex-cli: --realtime needs --printer virtual (a USB printer is always real)\n";
    exitCode = kExitUsage;
    return nullptr;
  }
  // The constructor is private, which std::make_unique cannot reach, hence the plain new. From
  // here an early return destroys whatever has been built so far.
  std::unique_ptr<PrinterSession> s(new PrinterSession);
  const std::filesystem::path settingsPath = options.Settings.empty()
                                                 ? std::filesystem::path(kSettingsPath)
                                                 : std::filesystem::path(options.Settings);
  s->inputs_ = inputs;
  // The settings file joins the inputs so that the check before the capture is opened also keeps
  // --capture from overwriting it.
  s->inputs_.push_back(settingsPath);
  // The clock comes first because the printer, the capturing port, the panel and the system are
  // all constructed on it. The else branch serves both the USB printer and a virtual one with
  // --realtime.
  if (virtualPrinter && !options.Realtime) {
    s->clock_ = std::make_unique<VirtualClock>();
  } else {
    s->clock_ = std::make_unique<SteadyClock>();
  }

  // Points at the outermost port layer so far and owns nothing: the session's members hold the
  // objects. Whatever it points at when the system is built is what the system talks to.
  UsbPort* port = nullptr;
  if (virtualPrinter) {
    std::string error;
    std::optional<FaultScript> faults = FaultScript::Parse(options.Faults, &error);
    if (!faults) {
      std::cerr << "halvex-cli: --faults: " << error << "\n";
      exitCode = kExitUsage;
      return nullptr;
    }
    VirtualPrinterSettings settings;
    settings.KeepTransferLog = false;  // a long job must not grow the memory
    s->virtual_ = std::make_unique<VirtualPrinter>(*s->clock_, settings, std::move(*faults));
    port = s->virtual_.get();
  } else {
    auto usb = std::make_unique<LibUsbPort>();
    if (!usb->Available()) {
      std::cerr << "halvex-cli: USB is not available: " << usb->StartError() << "\n";
      exitCode = kExitNoPrinter;
      return nullptr;
    }
    s->usb_ = std::move(usb);
    port = s->usb_.get();
  }

  if (!options.Capture.empty()) {
    s->captureFile_ = std::make_unique<OutputFile>("capture", options.Capture);
    std::string error;
    std::vector<std::filesystem::path> others = s->inputs_;
    others.insert(others.end(), otherOutputs.begin(), otherOutputs.end());
    if (!s->captureFile_->Prepare(others, &error)) {
      std::cerr << "halvex-cli: " << error << "\n";
      exitCode = kExitUsage;
      return nullptr;
    }
    // Has to follow Prepare and precede the first write, so that an interrupt during the job finds
    // the temporary in the list.
    s->RemoveOnAbruptEnd(*s->captureFile_);
    const std::filesystem::path& path = s->captureFile_->WritePath();
    bool started;
    // The virtual printer writes its capture itself. For USB, a CapturingPort is laid over the
    // real port, and `port` moves to it once the file is open, so the system's transfers pass
    // through the tap.
    if (s->virtual_) {
      started = s->virtual_->StartCapture(path, options.CaptureSnapLength, &error);
    } else {
      s->capture_ = std::make_unique<UsbmonCapture>(options.CaptureSnapLength);
      started = s->capture_->Open(path, &error);
      if (started) {
        s->tap_ = std::make_unique<CapturingPort>(*port, *s->clock_, *s->capture_);
        port = s->tap_.get();
      }
    }
    if (!started) {
      std::cerr << "halvex-cli: cannot write the capture '" << options.Capture << "': " << error
                << "\n";
      exitCode = kExitUsage;
      return nullptr;
    }
  }

  // The label is made a std::string because == on two char pointers would compare addresses, not
  // text. "print" counts rows, any other label bands.
  s->panel_ = std::make_unique<JobPanel>(*s->clock_, stderr, isatty(STDERR_FILENO) == 1, label,
                                         std::string(label) == "print" ? "rows" : "bands");
  s->system_ = std::make_unique<PrintSystem>(*port, *s->clock_, *s->panel_, settingsPath);
  // Without an operator at the printer, a printer that stopped answering must not hold the
  // command for ever.
  s->system_->SetAnswerLimitMs(int64_t{options.AnswerTimeoutS} * 1000);
  // The system takes the panel at construction, so the panel's counters can be wired to the system
  // only afterwards. The lambdas hold this plain pointer, which is valid until the destructor
  // resets system_.
  PrintSystem* system = s->system_.get();
  s->panel_->SetBandCounter([system] { return system->BandsHandedOver(); });
  if (std::string(label) == "print")
    s->panel_->SetTimeLeft([system] { return system->TimeLeftUs(); });
  s->panel_->SetStop(&system->Stop());
  // Every job is recorded, on the virtual printer too: the record says which file ran and how.
  s->system_->SetHistoryPath(DefaultHistoryPath());
  s->system_->LoadSettings();
  return s;
}

// Everything in the list gets unlinked, so a file written directly under its own name must stay
// out of it.
void PrinterSession::RemoveOnAbruptEnd(const OutputFile& file) {
  if (!file.IsTemporary()) return;
  std::lock_guard lock(abruptMutex_);
  abruptRemovals_.push_back(file.WritePath());
}

void PrinterSession::RemoveTemporaries() {
  std::lock_guard lock(abruptMutex_);
  // A file that was committed meanwhile has its own name by now: its temporary name is gone,
  // and the unlink finds nothing.
  for (const std::filesystem::path& path : abruptRemovals_) ::unlink(path.c_str());
}

// The watch must outlive this session, since the destructor calls it again to clear both handlers.
void PrinterSession::StopOnInterrupt(InterruptWatch& watch) {
  interrupts_ = &watch;
  PrintSystem* system = system_.get();
  watch.OnInterrupts(
      [this, system](int signal) {
        // A false answer with the worker already started falls through both branches: the handler
        // then does nothing and the program runs on.
        if (system->RequestStop()) {
          if (signal == SIGINT)
            std::fputs("\nhalvex-cli: stopping the job (Ctrl-C again ends the program at once)\n",
                       stderr);
          else
            std::fprintf(stderr, "\nhalvex-cli: %s: stopping the job\n",
                         signal == SIGTERM ? "SIGTERM" : "SIGHUP");
        } else if (!system->WorkerStarted()) {
          // Still opening or checking: there is no job to stop and nothing has reached the
          // printer, so the command ends at once.
          std::fputs("\nhalvex-cli: ended; nothing was sent to the printer\n", stderr);
          // _Exit runs no destructors and flushes no streams, so both jobs are done by hand first.
          // The status follows the shell's custom of 128 plus the signal: SIGTERM (15) gives 143.
          RemoveTemporaries();
          std::fflush(nullptr);
          std::_Exit(128 + signal);
        }
      },
      [this, system] {
        // The record is written before anything else, because nothing can run after _Exit.
        system->RecordInterruptedJob();
        std::fputs("\nhalvex-cli: ended at once; the printer did not get the end of the job\n",
                   stderr);
        RemoveTemporaries();
        std::fflush(nullptr);
        // The worker may be inside a transfer: the program ends around it, as closing the window
        // does.
        std::_Exit(130);
      });
}

void PrinterSession::ReportHistory() {
  const std::string error = system_->HistoryError();
  if (!error.empty())
    std::cerr << "halvex-cli: the job was not recorded in the history: " << error << "\n";
}

// After the system, the members go in reverse order of declaration: panel, tap, capture, ports,
// clock, capture file. Each thus ends before what it was built on, so keep that order in the
// header.
PrinterSession::~PrinterSession() {
  // From here a Ctrl-C no longer reaches the system that goes now.
  if (interrupts_ != nullptr) interrupts_->OnInterrupts({}, {});
  // The worker has ended (the command waited for it); the system goes before the ports it uses.
  system_.reset();
}

// Without a default label, compilers that check enum switches can warn when a new StartResult is
// not handled. NoFile and Busy share the usage code at the end.
int PrinterSession::ExitCodeOf(StartResult result) {
  switch (result) {
    case StartResult::Started:
      return kExitOk;
    case StartResult::NoPrinter:
      return kExitNoPrinter;
    case StartResult::BadValues:
      return kExitRejected;
    case StartResult::NoFile:
    case StartResult::Busy:
      break;
  }
  return kExitUsage;
}

// Call it when no more transfers can come. The writer is closed before the commit, so a file gets
// its final name only when complete; without --capture there is nothing to do and the result is
// true.
bool PrinterSession::FinishCapture() {
  if (!captureFile_) return true;
  std::string error;
  bool whole = true;
  if (virtual_) {
    whole = virtual_->StopCapture(&error);
  } else if (capture_) {
    whole = capture_->Close();
    error = capture_->Error();
  }
  const std::string name = "'" + captureFile_->Path().string() + "'";
  if (!whole) {
    captureFile_->Discard();
    std::cerr << "halvex-cli: writing the capture " << name << " failed: " << error << "\n";
    return false;
  }
  if (!captureFile_->Commit(&error)) {
    std::cerr << "halvex-cli: " << error << "\n";
    return false;
  }
  std::cerr << "capture: " << captureFile_->Path().string() << "\n";
  return true;
}

}  // namespace halvex::cli
