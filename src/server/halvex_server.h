// SPDX-License-Identifier: Apache-2.0
#pragma once
// `halvex-server`: the IPP printer application on PAPPL. It owns one PAPPL system with one
// printer per device of ours (the virtual printer, each USB printer of the device scan), started
// through papplMainloop so it has PAPPL's standard sub-commands, and adds:
//   - the device schemes halvex-virtual:// and halvex-usb:// (server/device_uri.h),
//   - the print file format application/vnd.halvex-prn (and octet-stream documents whose header
//     is a print file's), printed by the core's Print step (server/server_printer.h),
//   - the hold for the cylinder and the first-in first-out release (server/job_gate.h),
//   - the nozzle check as the printer's test page, and the operator's web page.
//
// The callbacks of PAPPL are C functions; they reach this object through the data pointer that
// PAPPL hands back. The object lives in main() for the whole run: there are no globals.

#include <pappl/pappl.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace halvex::server {

class PrinterSlot;

// What the server's own options (-o name=value) set.
struct ServerSettings {
  bool VirtualPrinter = false;         // virtual-printer=yes: add the virtual printer at start
  std::string Faults;                  // faults=SCRIPT: the virtual printer's fault script
  std::filesystem::path Capture;       // capture=FILE: every transfer of every job
  std::filesystem::path StepSettings;  // settings=FILE: the feed-step settings file
  bool AutoRelease = false;            // auto-release=yes: printers added now release by themselves
  bool VirtualClock = false;           // virtual-clock=yes: the virtual printer takes no time
  uint64_t PreviewLimitMb = 0;         // preview-limit-mb=N: the memory of a held job's preview
};

class HalvexServer {
 public:
  HalvexServer();
  ~HalvexServer();
  HalvexServer(const HalvexServer&) = delete;
  HalvexServer& operator=(const HalvexServer&) = delete;

  // Runs papplMainloop (or one of our own sub-commands) and returns the exit status.
  int Main(int argc, char* argv[]);

  const ServerSettings& Settings() const { return settings_; }
  // SIGTERM or SIGINT arrived: the printers' gates shut the system down (PAPPL's own signal
  // handling would wait a minute for held jobs that can never end by themselves).
  bool TerminateRequested() const { return terminate_.load(); }

  // PAPPL's callbacks, reached through the trampolines in the .cpp.
  pappl_system_t* CreateSystem(int numOptions, cups_option_t* options);
  bool SetUpDriver(const char* driverName, const char* deviceUri, pappl_pr_driver_data_t* data,
                   ipp_t** attrs);
  void PrinterCreated(pappl_printer_t* printer);
  void PrinterDeleted(pappl_printer_t* printer, pappl_pr_driver_data_t* data);
  void Event(pappl_printer_t* printer, pappl_event_t event);

 private:
  void AddStartPrinters(pappl_system_t* system);

  ServerSettings settings_;
  std::filesystem::path spool_;
  std::string stateFile_;
  std::string adminGroup_;
  // The printers PAPPL has, by its handle: the event callback finds a printer's gate here
  // without calling into PAPPL (which holds its own locks while it reports events).
  std::mutex slotsMutex_;
  std::map<pappl_printer_t*, PrinterSlot*> slots_;
  bool captureTaken_ = false;
  // The thread that takes SIGTERM and SIGINT for the server (blocked in every other thread).
  void WatchSignals();
  std::atomic<bool> terminate_{false};
  std::atomic<bool> stopSignals_{false};
  std::thread signalThread_;
};

}  // namespace halvex::server
