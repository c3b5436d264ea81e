// SPDX-License-Identifier: Apache-2.0
#include "system/print_system.h"

#include <atomic>

#include "jobs/job_control.h"
#include "link/device_scan.h"
#include "system/core_parts.h"

namespace halvex {

namespace {

// The port of a system without a printer: no device is ever there.
class NoPrinterPort final : public UsbPort {
 public:
  // With no device listed and each open refused, the same Parts can be wired over this port as
  // over one with a printer.
  int DeviceCount() override { return 0; }
  bool Open(int) override { return false; }
  bool Reopen() override { return false; }
  bool IsOpen() const override { return false; }
  std::string FriendlyName() const override { return {}; }
  bool IsSuperSpeed() const override { return false; }
  bool IsHighSpeed() const override { return false; }
  UsbAddress Address() const override { return {}; }
  uint8_t BulkOutEndpoint() const override { return 0; }
  UsbResult ControlOut(const ControlRequest&, std::span<const uint8_t>, uint32_t) override {
    return {};
  }
  // The byte is left as the caller had it.
  UsbResult ControlInByte(const ControlRequest&, uint8_t&, uint32_t) override { return {}; }
  UsbResult BulkOut(std::span<const uint8_t>, uint32_t) override { return {}; }
};

}  // namespace

// The job file and header reader of an Open File while a worker runs: the worker's own stay
// untouched. Not in the unnamed namespace, as a member of Parts: a unity build would otherwise
// give Parts a field of internal linkage.
struct PrintSystemSideFile {
  // Reader is built over File, so File has to stay declared first: it is then constructed before
  // Reader and destroyed after it.
  explicit PrintSystemSideFile(OperatorPanel& panel) : Reader(File, panel) {}
  JobFile File;
  JobHeaderReader Reader;
};

// The reader must be the one built over this same file, since the file is opened here but read
// through the reader. When the open fails, Opened stays false, OpenError says why, and the reader
// is not touched.
OpenFileResult JudgeJobFile(const std::filesystem::path& path, JobFile& file,
                            JobHeaderReader& reader) {
  OpenFileResult result;
  if (!file.Open(path)) {
    result.OpenError = file.OpenError();
    return result;
  }
  result.Opened = true;
  reader.ReadJobHeader();
  // A rejected file still counts as opened, and its summary and header are filled in as well, so
  // the front end can show what was refused.
  result.Rejection = reader.CheckJobLimits();
  result.Summary = reader.FormatJobSummary();
  result.Header = reader.Header();
  file.Close();
  return result;
}

// The core's parts over the front end's seams, with the device scan and the operator's steps.
struct PrintSystem::Parts {
  // Members are built in the order they are declared below, whatever the order of this list. Each
  // part takes references to earlier ones, so moving a declaration can hand out a reference to
  // something not yet built.
  Parts(UsbPort& port, Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath)
      : Panel(panel),
        LinkClock(clock),
        Records(panel, std::move(settingsPath)),
        Workers(Records, port, clock, panel, WorkerIdle),
        Devices(port, panel),
        Control(Records.HeaderReader, Records.Steps, Records.File, Devices, Workers.Sequences,
                panel, WorkerIdle, Workers.Journal) {}

  OperatorPanel& Panel;
  Clock& LinkClock;
  // Starts true because no worker has run yet. The sequences and Control share this one flag, so
  // it has to be declared before both.
  std::atomic<bool> WorkerIdle{true};
  JobRecords Records;
  JobWorkers Workers;
  DeviceScan Devices;
  // Open File while a worker runs reads here (made at the first such Open File).
  std::unique_ptr<PrintSystemSideFile> Side;
  // Last, so it is destroyed first: its destructor waits for the worker that uses the rest.
  JobControl Control;
};

// The clock and the panel are held by reference, so the caller must keep them alive as long as
// this object.
PrintSystem::PrintSystem(UsbPort& port, Clock& clock, OperatorPanel& panel,
                         std::filesystem::path settingsPath)
    : parts_(std::make_unique<Parts>(port, clock, panel, std::move(settingsPath))) {}

// parts_ is built over *noPrinter_, so noPrinter_ has to be initialized first; the order of the
// members in the class decides that, not the order written here.
PrintSystem::PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath)
    : noPrinter_(std::make_unique<NoPrinterPort>()),
      parts_(std::make_unique<Parts>(*noPrinter_, clock, panel, std::move(settingsPath))) {}

PrintSystem::~PrintSystem() {
  // Waits while all the parts are still whole, before the destruction of any member begins.
  parts_->Control.WaitForWorker();
}

void PrintSystem::LoadSettings() {
  // Fills Records.Steps, the same table that the pass geometry and Control are built over.
  parts_->Records.Settings.LoadStepSettings();
}

OpenFileResult PrintSystem::OpenJobFile(const std::filesystem::path& path) {
  Parts& p = *parts_;
  OpenFileResult result;
  // The shared file and reader belong to the worker while a job runs; reading another header
  // through them would change the data under it. Only an idle system may use them here.
  if (p.Control.IsIdle()) {
    result = JudgeJobFile(path, p.Records.File, p.Records.HeaderReader);
  } else {
    // Made once and then kept for later opens during a job.
    if (!p.Side) p.Side = std::make_unique<PrintSystemSideFile>(p.Panel);
    result = JudgeJobFile(path, p.Side->File, p.Side->Reader);
  }
  // The path is kept even when the file could not be opened; it is cleared only for a file that
  // opened and was then rejected.
  jobFilePath_ = path;
  if (result.Opened && result.Rejection) jobFilePath_.clear();
  return result;
}

std::string PrintSystem::JobFileError() const {
  // Covers the shared file only. The error of a file opened while a worker ran is found in the
  // OpenFileResult of that call.
  return parts_->Records.File.OpenError();
}

void PrintSystem::Connect() {
  parts_->Control.Connect();
}
bool PrintSystem::RefreshDevices() {
  return parts_->Control.RefreshDevices();
}
const DeviceScan& PrintSystem::Devices() const {
  return parts_->Devices;
}

StartResult PrintSystem::StartPrint(const PrintRequest& request,
                                    const std::filesystem::path& jobFilePath) {
  // Prints the path given by the caller; jobFilePath_ is not consulted here.
  return parts_->Control.StartPrint(request, jobFilePath);
}
StartResult PrintSystem::StartNozzleCheck() {
  return parts_->Control.StartNozzleCheck();
}
bool PrintSystem::RequestStop() {
  return parts_->Control.RequestStop();
}
StopRequest& PrintSystem::Stop() {
  // Hands out the sequences' own object, not a copy, so the reference is good only while this
  // PrintSystem lives.
  return parts_->Workers.Sequences.Stop();
}
void PrintSystem::SetFullChannelMask(uint8_t value) {
  parts_->Control.SetFullChannelMask(value);
}
uint8_t PrintSystem::FullChannelMask() const {
  return parts_->Control.FullChannelMask();
}

bool PrintSystem::IsIdle() const {
  return parts_->Control.IsIdle();
}
bool PrintSystem::WorkerStarted() const {
  return parts_->Control.WorkerStarted();
}
void PrintSystem::WaitForWorker() {
  parts_->Control.WaitForWorker();
}
JobOutcome PrintSystem::LastOutcome() const {
  return parts_->Control.LastOutcome();
}

uint32_t PrintSystem::BandsHandedOver() const {
  return parts_->Workers.Sequences.BandsHandedOver();
}
std::optional<int64_t> PrintSystem::TimeLeftUs() const {
  return parts_->Workers.Sequences.TimeLeftUs();
}
std::string PrintSystem::FailureMessage() const {
  return parts_->Workers.Sequences.FailureMessage();
}
const JobPlan& PrintSystem::Plan() const {
  // A live reference, not a snapshot: the next job's start rewrites the plan, so values needed
  // beyond that have to be copied.
  return parts_->Records.Plan;
}

void PrintSystem::SetAnswerLimitMs(int64_t limitMs) {
  parts_->Workers.Link.SetAnswerLimitMs(limitMs);
}
void PrintSystem::SetOperatorAtHand(bool atHand) {
  parts_->Workers.Link.SetOperatorAtHand(atHand);
}
bool PrintSystem::PrinterStoppedAnswering() const {
  return parts_->Workers.Link.PrinterStoppedAnswering();
}
int64_t PrintSystem::LastAnswerChangeUs() const {
  return parts_->Workers.Link.LastAnswerChangeUs();
}
uint64_t PrintSystem::ReadyResumes() const {
  return parts_->Workers.Link.Recoveries().ReadyResumes;
}
Clock& PrintSystem::SystemClock() {
  return parts_->LinkClock;
}

void PrintSystem::SetHistoryPath(std::filesystem::path path) {
  // The journal records nothing until it has a path, so set it before the first job that should be
  // kept.
  parts_->Workers.Journal.SetHistoryPath(std::move(path));
}
std::filesystem::path PrintSystem::HistoryPath() const {
  return parts_->Workers.Journal.HistoryPath();
}
void PrintSystem::SetJobOrigin(std::optional<int32_t> ippJobId, std::string user) {
  parts_->Workers.Journal.SetOrigin(ippJobId, std::move(user));
}
void PrintSystem::RecordRefusedFile(const std::filesystem::path& file,
                                    const HistoryOperatorValues& values, std::string_view message) {
  // Refusals are filed under the print kind, with the operator's values and the message passed on
  // as given.
  parts_->Workers.Journal.Refused(kHistoryPrintKind, file, values, message);
}
void PrintSystem::RecordInterruptedJob() {
  parts_->Workers.Journal.Interrupted();
}
std::optional<HistoryRecord> PrintSystem::LastRecord() const {
  return parts_->Workers.Journal.LastRecord();
}
std::string PrintSystem::HistoryError() const {
  return parts_->Workers.Journal.LastError();
}

}  // namespace halvex
