#pragma once
// What `print` and `nozzle-check` share: the printer chosen on the command line (the USB printer
// or the virtual one, on the virtual clock unless --realtime), an optional usbmon capture, the
// job panel and the PrintSystem over them.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cli/interrupt_watch.h"
#include "cli/job_panel.h"
#include "common/clock.h"
#include "jobs/job_control.h"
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
};

// Adds --printer, --capture, --faults, --realtime and --settings (and --capture-snaplen when
// `withSnapLength`) to `command`.
void AddPrinterOptions(CLI::App& command, PrinterOptions& options, bool withSnapLength);

class PrinterSession {
 public:
  // Builds everything; on a usage or I/O problem returns none with `exitCode` and the message
  // already printed.
  static std::unique_ptr<PrinterSession> Make(const PrinterOptions& options, const char* label,
                                              int& exitCode);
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
  // Says so when the job's record could not be written to the history; the job is not affected.
  void ReportHistory();
  // Closes the capture and says where it is; false when writing it failed.
  bool FinishCapture();

 private:
  PrinterSession() = default;

  std::unique_ptr<Clock> clock_;
  std::unique_ptr<VirtualPrinter> virtual_;
  std::unique_ptr<UsbPort> usb_;
  std::unique_ptr<UsbmonCapture> capture_;
  std::unique_ptr<CapturingPort> tap_;
  std::filesystem::path capturePath_;
  std::unique_ptr<JobPanel> panel_;
  std::unique_ptr<PrintSystem> system_;
  InterruptWatch* interrupts_ = nullptr;
};

}  // namespace halvex::cli
