// SPDX-License-Identifier: Apache-2.0
#include "server/server_printer.h"

#include <chrono>
#include <thread>

#include "history/job_history.h"
#include "sim/fault_script.h"
#include "usb/libusb_port.h"

namespace halvex::server {

namespace {

// How often a running job looks at its client's cancel and tells its progress.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
constexpr int64_t kAnswerLimitMs = 10 * 60 * 1000;

}  // namespace

std::unique_ptr<ServerPrinter> ServerPrinter::Make(const DeviceUri& device,
                                                   const ServerPrinterOptions& options,
                                                   std::string* error) {
  std::unique_ptr<ServerPrinter> p(new ServerPrinter);
  // The server prints on the real clock, so its pauses are the protocol's; only the virtual
  // printer may run on the virtual one.
  if (options.VirtualClock && device.Type == DeviceUri::Kind::Virtual)
    p->clock_ = std::make_unique<VirtualClock>();
  else
    p->clock_ = std::make_unique<SteadyClock>();
  UsbPort* port = nullptr;
  if (device.Type == DeviceUri::Kind::Virtual) {
    std::string why;
    std::optional<FaultScript> faults = FaultScript::Parse(device.Faults, &why);
    if (!faults) {
      if (error != nullptr) *error = "fault script: " + why;
      return nullptr;
    }
    VirtualPrinterSettings settings;
    settings.KeepTransferLog = false;  // a server runs for long: no growing logs
    p->virtual_ = std::make_unique<VirtualPrinter>(*p->clock_, settings, std::move(*faults));
    port = p->virtual_.get();
    if (!options.Capture.empty() &&
        !p->virtual_->StartCapture(options.Capture, kCaptureFullPayload, error))
      return nullptr;
  } else {
    // A USB stack that cannot start lists no printer; the jobs are then refused with the
    // core's message, as on the command line.
    p->usb_ = std::make_unique<LibUsbPort>();
    p->pinned_ = std::make_unique<PinnedUsbPort>(*p->usb_, device.UsbIndex);
    port = p->pinned_.get();
    if (!options.Capture.empty()) {
      p->capture_ = std::make_unique<UsbmonCapture>();
      if (!p->capture_->Open(options.Capture, error)) return nullptr;
      p->tap_ = std::make_unique<CapturingPort>(*port, *p->clock_, *p->capture_);
      port = p->tap_.get();
    }
  }
  p->panel_ = std::make_unique<ServerPanel>(*p->clock_);
  p->system_ = std::make_unique<PrintSystem>(*port, *p->clock_, *p->panel_, options.Settings);
  PrintSystem* system = p->system_.get();
  p->panel_->SetStop(&system->Stop());
  p->history_ = options.History;
  p->system_->SetHistoryPath(options.History);
  p->system_->LoadSettings();
  // Nobody sits at a server's printer to notice one that stopped answering: the job ends after
  // ten minutes of unchanged answers, as the command line's does by default.
  p->system_->SetAnswerLimitMs(kAnswerLimitMs);
  return p;
}

ServerPrinter::~ServerPrinter() {
  // The worker (if any) ends before the ports it uses go.
  if (system_) {
    system_->RequestStop();
    system_.reset();
  }
  if (virtual_) virtual_->StopCapture();
  if (capture_) capture_->Close();
}

std::string ServerPrinter::FlushCapture() {
  if (virtual_) return virtual_->FlushCapture();
  if (!capture_) return "";
  capture_->Flush();
  return capture_->Error();
}

JobReport ServerPrinter::Run(const JobWatch& watch, const std::function<StartResult()>& start) {
  JobReport report;
  const StartResult started = start();
  if (started != StartResult::Started) {
    report.End = JobEnd::Refused;
    report.Message = panel_->LastMessage();
    if (report.Message.empty()) report.Message = "The job could not start.";
    return report;
  }
  bool stopAsked = false;
  while (!system_->IsIdle()) {
    if (!stopAsked && watch.Canceled && watch.Canceled()) stopAsked = system_->RequestStop();
    if (watch.Progress) watch.Progress(panel_->StatusText());
    std::this_thread::sleep_for(kWatchInterval);
  }
  system_->WaitForWorker();
  report.CaptureError = FlushCapture();
  report.Bands = system_->BandsHandedOver();
  switch (system_->LastOutcome()) {
    case JobOutcome::Completed:
      report.End = JobEnd::Completed;
      break;
    case JobOutcome::PrinterAborted:
      report.End = JobEnd::EndedByPrinter;
      report.Message = std::string(kEndedByPrinterMessage);
      break;
    case JobOutcome::Stopped:
      report.End = JobEnd::Stopped;
      report.Message = std::string(kStoppedMessage);
      break;
    case JobOutcome::NoAnswer:
    case JobOutcome::ReadFailed:
      report.End = JobEnd::Failed;
      report.Message = system_->FailureMessage();
      break;
    case JobOutcome::Refused:
    case JobOutcome::None:
      report.End = JobEnd::Refused;
      report.Message = panel_->LastMessage();
      break;
  }
  return report;
}

JobReport ServerPrinter::Print(const std::filesystem::path& file, const PrintRequest& request,
                               std::optional<int32_t> ippJobId, const std::string& user,
                               const JobWatch& watch) {
  std::lock_guard lock(jobMutex_);
  busy_ = true;
  panel_->Reset();
  PrintSystem* system = system_.get();
  panel_->SetTimeLeft([system] { return system->TimeLeftUs(); });
  system_->SetJobOrigin(ippJobId, user);
  JobReport report;
  const OpenFileResult opened = system_->OpenJobFile(file);
  if (!opened.Opened || opened.Rejection) {
    report.End = JobEnd::Refused;
    report.Message = opened.Opened ? *opened.Rejection : "The print file cannot be opened.";
    // A refused file is a job of the server too: its record says why it did not print.
    HistoryOperatorValues values;
    values.FeatherType = static_cast<uint32_t>(std::max(request.FeatherTypeIndex, 0));
    system_->RecordRefusedFile(file, values, report.Message);
  } else {
    report = Run(watch, [&] { return system_->StartPrint(request, system_->JobFilePath()); });
  }
  system_->SetJobOrigin(std::nullopt, {});
  busy_ = false;
  return report;
}

JobReport ServerPrinter::NozzleCheck(const std::string& user, const JobWatch& watch) {
  std::lock_guard lock(jobMutex_);
  busy_ = true;
  panel_->Reset();
  panel_->SetTimeLeft({});
  system_->SetJobOrigin(std::nullopt, user);
  JobReport report = Run(watch, [&] { return system_->StartNozzleCheck(); });
  system_->SetJobOrigin(std::nullopt, {});
  busy_ = false;
  return report;
}

std::string ServerPrinter::StatusText() const {
  return busy_ ? panel_->StatusText() : std::string();
}

bool ServerPrinter::Busy() const {
  return busy_;
}

std::vector<HistoryRecord> ServerPrinter::RecentHistory(size_t count) const {
  if (history_.empty()) return {};
  return HistoryFile(history_).ReadLast(count).Records;
}

}  // namespace halvex::server
