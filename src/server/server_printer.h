// SPDX-License-Identifier: Apache-2.0
#pragma once
// One printer of the server: its device (the virtual printer or one USB printer), the real
// clock, the panel and the PrintSystem over them. A job runs the core's Print step on the
// spooled file exactly as `halvex-cli print` runs it: the same checks, refusals, bands, timing
// and history record (with the IPP job id and user). A cancel from the job's client is the
// core's Stop.
//
// One job at a time: Print and NozzleCheck hold the printer for their whole run.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/clock.h"
#include "jobs/job_commands.h"
#include "link/forwarding_port.h"
#include "server/device_uri.h"
#include "server/server_panel.h"
#include "sim/usbmon_capture.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"

namespace halvex::server {

struct ServerPrinterOptions {
  std::filesystem::path Settings;  // the feed-step settings file
  std::filesystem::path History;   // empty: no history
  std::filesystem::path Capture;   // every transfer of every job goes here; empty: no capture
  // The virtual printer on the virtual clock: whole jobs in milliseconds, with the protocol's
  // timing still exact in the capture (tests). Otherwise the real clock.
  bool VirtualClock = false;
};

// Failed: the job was ended for the reason its message gives (the printer stopped answering, the
// print file came up short during the print).
enum class JobEnd : uint8_t { Completed, Refused, EndedByPrinter, Stopped, Failed };

struct JobReport {
  JobEnd End = JobEnd::Completed;
  std::string Message;  // the refusal's text, or why the job ended
  uint32_t Bands = 0;
  // Why the server's capture (-o capture=FILE) is not whole, empty while it is or without one.
  std::string CaptureError;
};

// What the front end of a job gives it: whether its client canceled it, and where its progress
// text goes (called about ten times a second while the job runs).
struct JobWatch {
  std::function<bool()> Canceled;
  std::function<void(const std::string&)> Progress;
};

inline constexpr std::string_view kEndedByPrinterMessage =
    "The printer ended the job (status 0xF0).";
inline constexpr std::string_view kStoppedMessage = "Stopped; the printer got the end of the job.";

// Printer N of a USB port, seen as the only printer: the server gives every USB printer a
// PrintSystem of its own, whose scans and reopens must find that printer and no other.
class PinnedUsbPort final : public ForwardingPort {
 public:
  PinnedUsbPort(UsbPort& inner, int index) : ForwardingPort(inner), index_(index) {}
  int DeviceCount() override { return Inner().DeviceCount() > index_ ? 1 : 0; }
  bool Open(int index) override { return index == 0 && Inner().Open(index_); }
  bool Reopen() override { return Inner().Open(index_); }

 private:
  int index_;
};

class ServerPrinter {
 public:
  // Builds the printer of `device`; none with `error` for a fault script that does not parse or
  // a capture that cannot be written.
  static std::unique_ptr<ServerPrinter> Make(const DeviceUri& device,
                                             const ServerPrinterOptions& options,
                                             std::string* error);
  ~ServerPrinter();
  ServerPrinter(const ServerPrinter&) = delete;
  ServerPrinter& operator=(const ServerPrinter&) = delete;

  // Prints `file` and waits for the end of the job.
  JobReport Print(const std::filesystem::path& file, const PrintRequest& request,
                  std::optional<int32_t> ippJobId, const std::string& user, const JobWatch& watch);
  // The core's Nozzle Check, waiting for its end.
  JobReport NozzleCheck(const std::string& user, const JobWatch& watch);

  // The progress or the link's message of the running job; empty when idle.
  std::string StatusText() const;
  bool Busy() const;
  // The last jobs of the history (newest last).
  std::vector<HistoryRecord> RecentHistory(size_t count) const;

  VirtualPrinter* Virtual() { return virtual_.get(); }
  PrintSystem& System() { return *system_; }

 private:
  ServerPrinter() = default;
  JobReport Run(const JobWatch& watch, const std::function<StartResult()>& start);
  std::string FlushCapture();

  std::unique_ptr<Clock> clock_;
  std::unique_ptr<VirtualPrinter> virtual_;
  std::unique_ptr<UsbPort> usb_;
  std::unique_ptr<PinnedUsbPort> pinned_;
  std::unique_ptr<UsbmonCapture> capture_;
  std::unique_ptr<CapturingPort> tap_;
  std::unique_ptr<ServerPanel> panel_;
  std::unique_ptr<PrintSystem> system_;
  std::filesystem::path history_;
  std::mutex jobMutex_;  // one job at a time
  std::atomic<bool> busy_{false};
};

}  // namespace halvex::server
