// SPDX-License-Identifier: Apache-2.0
#pragma once
// What `print` and `nozzle-check` share: the printer chosen on the command line (the USB printer
// or the virtual one, on the virtual clock unless --realtime), an optional usbmon capture, the
// job panel and the PrintSystem over them.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/interrupt_watch.h"
#include "cli/job_panel.h"
#include "cli/output_file.h"
#include "common/clock.h"
#include "jobs/job_commands.h"
#include "link/usb_port.h"
#include "sim/usbmon_capture.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"

namespace halvex::cli {

struct PrinterOptions {
  std::string Printer = "usb";
  std::string Capture;
  uint32_t CaptureSnapLength = kCaptureFullPayload;
  std::string Faults;
  bool Realtime = false;
  std::string Settings;
  // A printer whose answer has not changed for this long (of the link's clock) has stopped
  // answering, and the job is ended.
  uint32_t AnswerTimeoutS = 600;
};

// Adds --printer, --capture, --faults, --realtime, --settings and --answer-timeout (and
// --capture-snaplen when `withSnapLength`) to `command`.
void AddPrinterOptions(CLI::App& command, PrinterOptions& options, bool withSnapLength);

class PrinterSession {
 public:
  // Builds everything; on a usage or I/O problem returns none with `exitCode` and the message
  // already printed. `inputs` are the files the command reads (the settings file counts
  // itself), `otherOutputs` the files it writes besides the capture: the capture is refused
  // when it is one of them.
  static std::unique_ptr<PrinterSession> Make(
      const PrinterOptions& options, const char* label,
      const std::vector<std::filesystem::path>& inputs,
      const std::vector<std::filesystem::path>& otherOutputs, int& exitCode);
  ~PrinterSession();

  PrintSystem& System() { return *system_; }
  JobPanel& Panel() { return *panel_; }
  Clock& LinkClock() { return *clock_; }
  // The virtual printer, when it is the one printing.
  VirtualPrinter* Virtual() { return virtual_.get(); }

  // The exit code of a refused start (0 for Started).
  static int ExitCodeOf(StartResult result);
  // Ctrl-C: the first stops the job, the second ends the program at once (its record in the
  // history says interrupted).
  void StopOnInterrupt(InterruptWatch& watch);
  // The temporary `file` writes, if it has one, is removed when a signal ends the program at
  // once, so a cut capture or preview never stays behind under a hidden name. Call it from the
  // command's thread, after Prepare.
  void RemoveOnAbruptEnd(const OutputFile& file);
  // Says so when the job's record could not be written to the history; the job is not affected.
  void ReportHistory();
  // Closes the capture and gives it its name, and says where it is; false (with the reason said)
  // when it could not be written whole, and then no file of that name is made or changed.
  bool FinishCapture();
  // The files the command reads: its own and the settings file.
  const std::vector<std::filesystem::path>& Inputs() const { return inputs_; }

 private:
  PrinterSession() = default;

  std::vector<std::filesystem::path> inputs_;
  std::unique_ptr<OutputFile> captureFile_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<VirtualPrinter> virtual_;
  std::unique_ptr<UsbPort> usb_;
  std::unique_ptr<UsbmonCapture> capture_;
  std::unique_ptr<CapturingPort> tap_;
  std::unique_ptr<JobPanel> panel_;
  std::unique_ptr<PrintSystem> system_;
  InterruptWatch* interrupts_ = nullptr;
  // Removed on the watch's thread just before the program ends at once.
  std::mutex abruptMutex_;
  std::vector<std::filesystem::path> abruptRemovals_;
  void RemoveTemporaries();
};

}  // namespace halvex::cli
