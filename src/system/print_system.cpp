// SPDX-License-Identifier: Apache-2.0
#include "system/print_system.h"

namespace halvex {

namespace {

// The port of a system without a printer: no device is ever there.
class NoPrinterPort final : public UsbPort {
 public:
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
  UsbResult ControlInByte(const ControlRequest&, uint8_t&, uint32_t) override { return {}; }
  UsbResult BulkOut(std::span<const uint8_t>, uint32_t) override { return {}; }
};

}  // namespace

PrintSystem::PrintSystem(UsbPort& port, Clock& clock, OperatorPanel& panel,
                         std::filesystem::path settingsPath)
    : port_(port), clock_(clock), panel_(panel), settingsPath_(std::move(settingsPath)) {
  WireJournal();
}

// noPrinter_ is declared before port_ in the class, so it is built first and port_ binds to a live
// object. Swapping the two declarations would dereference an empty pointer here.
PrintSystem::PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath)
    : noPrinter_(std::make_unique<NoPrinterPort>()),
      port_(*noPrinter_),
      clock_(clock),
      panel_(panel),
      settingsPath_(std::move(settingsPath)) {
  WireJournal();
}

// Both constructors end here. The sequences and the job control get the address of the same
// journal member, which stays valid because a PrintSystem can be neither copied nor moved.
void PrintSystem::WireJournal() {
  sequences_.SetJournal(&journal_);
  control_.SetJournal(&journal_);
}

// The body runs before any member is destroyed, so a worker that is still finishing finds
// everything it refers to alive.
PrintSystem::~PrintSystem() {
  control_.WaitForWorker();
}

void PrintSystem::LoadSettings() {
  stepSettings_.LoadStepSettings();
}

OpenFileResult PrintSystem::OpenJobFile(const std::filesystem::path& path) {
  OpenFileResult result;
  // This check comes before the first assignment, so a refused call leaves jobFilePath_ as it was
  // and returns the defaults with an empty OpenError.
  if (!control_.IsIdle()) return result;
  jobFilePath_ = path;
  if (!jobFile_.Open(path)) {
    result.OpenError = jobFile_.OpenError();
    return result;
  }
  result.Opened = true;
  // The reader works on jobFile_, so this must stay between Open and Close.
  headerReader_.ReadJobHeader();
  result.Rejection = headerReader_.CheckJobLimits();
  // A rejected file still has Opened set and still gets its summary below; Accepted() is false
  // because Rejection holds a message.
  if (result.Rejection) jobFilePath_.clear();
  result.Summary = headerReader_.FormatJobSummary();
  jobFile_.Close();
  return result;
}

}  // namespace halvex
