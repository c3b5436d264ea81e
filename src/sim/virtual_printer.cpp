// SPDX-License-Identifier: Apache-2.0
#include "sim/virtual_printer.h"

#include <algorithm>

namespace halvex {

namespace {

// A bulk transfer that times out part-way has moved whole high-speed packets only.
constexpr size_t kBulkPacketBytes = 512;

// The cast keeps the low 16 bits of the length, the width of a setup packet's length field, so
// callers must stay below 65,536 bytes. A status read passes 1.
SetupPacket ToSetup(const ControlRequest& request, size_t length) {
  return SetupPacket{request.RequestType, request.Request, request.Value, request.Index,
                     static_cast<uint16_t>(length)};
}

// Rounds up, so a transfer that takes time at all sleeps at least 1 ms: 1 us gives 1, and the
// 52,429 us of a 2 MiB chunk at the default rate give 53. Expects a value that is not negative.
uint32_t ToMs(int64_t us) {
  return static_cast<uint32_t>((us + 999) / 1000);
}

}  // namespace

VirtualPrinter::VirtualPrinter(Clock& clock, VirtualPrinterSettings settings, FaultScript faults)
    : clock_(clock),
      settings_(std::move(settings)),
      model_(settings_.Timings),
      faults_(std::move(faults)) {}

int VirtualPrinter::DeviceCount() {
  std::lock_guard lock(mutex_);
  return connected_ ? 1 : 0;
}

// Only index 0 exists. A failed open also clears open_, so a port that was open before is closed
// by it. Both results are logged, but the model hears of a reconnect only on success.
bool VirtualPrinter::Open(int index) {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowUs();
  open_ = connected_ && index == 0;
  if (open_) model_.HostReconnected(now);
  TransferRecord r;
  r.Kind = TransferKind::Open;
  r.StartUs = r.EndUs = now;
  r.Status = open_ ? UsbStatus::Ok : UsbStatus::NoDevice;
  Log(r);
  return open_;
}

bool VirtualPrinter::Reopen() {
  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowUs();
  const uint64_t n = faults_.Count(FaultEvent::Reopen);
  TransferRecord r;
  r.Kind = TransferKind::Reopen;
  r.StartUs = r.EndUs = now;
  // The script is asked before the cable is looked at, so a scripted failure can also be taken by
  // a reopen of an unplugged printer.
  r.Fault = faults_.Take({FaultKind::ReopenFail}, n);
  open_ = connected_ && !r.Fault;
  if (open_) model_.HostReconnected(now);
  r.Status = open_ ? UsbStatus::Ok : UsbStatus::NoDevice;
  Log(r);
  return open_;
}

bool VirtualPrinter::IsOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::string VirtualPrinter::FriendlyName() const {
  std::lock_guard lock(mutex_);
  return open_ ? settings_.Name : std::string();
}

bool VirtualPrinter::IsSuperSpeed() const {
  std::lock_guard lock(mutex_);
  return open_ && settings_.Speed == VirtualSpeed::Super;
}

bool VirtualPrinter::IsHighSpeed() const {
  std::lock_guard lock(mutex_);
  return open_ && settings_.Speed == VirtualSpeed::High;
}

// Unplugging closes the port, and plugging in again does not open it: the host has to call Open or
// Reopen. The two mutexes are taken one after the other, never nested, so the watcher can query
// the printer. It runs under watchMutex_, though, and must not call Watch or Unwatch, which would
// lock that mutex again. Setting the state it already has reports nothing.
void VirtualPrinter::SetConnected(bool connected) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = connected_ != connected;
    connected_ = connected;
    if (!connected_) open_ = false;
  }
  if (!changed) return;
  std::lock_guard lock(watchMutex_);
  if (watcher_) watcher_();
}

bool VirtualPrinter::Watch(std::function<void()> changed) {
  std::lock_guard lock(watchMutex_);
  watcher_ = std::move(changed);
  return true;
}

// Waits for a watcher call in progress, so once this returns the old callback no longer runs and
// what it refers to may be destroyed.
void VirtualPrinter::Unwatch() {
  std::lock_guard lock(watchMutex_);
  watcher_ = nullptr;
}

// Works in three locked steps with the sleeps between them unlocked, so other threads can read
// records or pull the cable meanwhile. open_ is checked only at the start: an unplug during a
// sleep takes effect from the next transfer on.
UsbResult VirtualPrinter::ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                                     uint32_t timeoutMs) {
  const int64_t start = clock_.NowUs();
  const SetupPacket setup = ToSetup(request, data.size());
  TransferRecord r;
  r.Kind = TransferKind::Command;
  r.StartUs = start;
  r.Requested = static_cast<uint32_t>(data.size());
  // Longer data is cut to the frame's six bytes; shorter data leaves the rest zero.
  std::copy_n(data.begin(), std::min<size_t>(data.size(), r.Frame.size()), r.Frame.begin());
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      r.Status = UsbStatus::NoDevice;
      r.EndUs = start;
      Log(r);
      return UsbResult{UsbStatus::NoDevice, 0};
    }
    const uint64_t n = faults_.Count(FaultEvent::Command);
    // Only marks the transfer. The model still gets the command below, so the host sees a timeout
    // for a command that the firmware did receive.
    if (faults_.Take({FaultKind::CtrlTimeout}, n)) r.Fault = FaultKind::CtrlTimeout;
    // The status freezes as the host could read it just before this command.
    const std::optional<uint64_t> silentFrom = faults_.Script().SilentFrom();
    if (!silent_ && silentFrom && n >= *silentFrom) {
      silent_ = true;
      silentStatus_ = model_.PeekStatus(start);
    }
  }
  if (settings_.ControlTransferMs > 0) clock_.SleepMs(settings_.ControlTransferMs);
  bool taken = true;
  {
    std::lock_guard lock(mutex_);
    const int64_t now = clock_.NowUs();
    bool lost = false;
    // Pass commands have a count of their own, apart from the count of all commands above, so the
    // same N in a script means different transfers for the two kinds of fault.
    if (FirmwareModel::IsPassCommand(setup, data)) {
      const uint64_t n = faults_.Count(FaultEvent::PassCommand);
      if (faults_.Take({FaultKind::NoPassAnswer}, n)) {
        lost = true;
        // The record holds one fault, and the first one set stays: with a control timeout on the
        // same command, the loss still happens but the log shows the timeout.
        if (!r.Fault) r.Fault = FaultKind::NoPassAnswer;
      }
      if (const std::optional<FaultItem> busy = faults_.StartingAt(FaultKind::NotReady, n)) {
        busyReadsLeft_ = busy->Count;
        faults_.NoteFired(FaultKind::NotReady);
        if (!r.Fault) r.Fault = FaultKind::NotReady;
      }
    }
    // A lost command leaves taken true, so the host gets Ok and can notice the loss only from the
    // status that follows.
    if (lost)
      model_.CommandLost(setup, data, now);
    else
      taken = model_.ControlOut(setup, data, now);
  }
  // Waits out the rest of the host's limit: with a limit of 1,000 ms and 5 ms already spent, 995
  // more. The comparison also keeps the unsigned subtraction from wrapping when the limit is the
  // shorter one.
  if (r.Fault == FaultKind::CtrlTimeout && timeoutMs > settings_.ControlTransferMs)
    clock_.SleepMs(timeoutMs - settings_.ControlTransferMs);

  std::lock_guard lock(mutex_);
  r.EndUs = clock_.NowUs();
  // A timeout outranks a stall, and both leave Transferred at 0.
  if (r.Fault == FaultKind::CtrlTimeout) {
    r.Status = UsbStatus::TimedOut;
  } else if (!taken) {
    r.Status = UsbStatus::Stalled;
  } else {
    r.Status = UsbStatus::Ok;
    r.Transferred = r.Requested;
  }
  Log(r);
  Capture(CapturedTransfer::ControlOut(Address(), request, data, r.StartUs, r.EndUs,
                                       UsbResult{r.Status, r.Transferred}));
  return UsbResult{r.Status, r.Transferred};
}

// Takes the model's answer and lets the faults replace it in a fixed order: silence first, then
// the busy reads, then the abort. The caller's byte is written only when there is an answer.
UsbResult VirtualPrinter::ControlInByte(const ControlRequest& request, uint8_t& byte,
                                        uint32_t timeoutMs) {
  (void)timeoutMs;  // the firmware always answers a status read at once
  const int64_t start = clock_.NowUs();
  TransferRecord r;
  r.Kind = TransferKind::Status;
  r.StartUs = start;
  r.Requested = 1;
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      r.Status = UsbStatus::NoDevice;
      r.EndUs = start;
      Log(r);
      return UsbResult{UsbStatus::NoDevice, 0};
    }
  }
  if (settings_.ControlTransferMs > 0) clock_.SleepMs(settings_.ControlTransferMs);

  std::lock_guard lock(mutex_);
  const int64_t now = clock_.NowUs();
  r.EndUs = now;
  std::optional<uint8_t> answer;
  // The model is not asked at all here, so answer stays empty and the read ends as Stalled.
  if (faults_.Take({FaultKind::StatusFail}, faults_.Count(FaultEvent::StatusRead))) {
    r.Fault = FaultKind::StatusFail;
  } else {
    answer = model_.ControlIn(ToSetup(request, 1), now);
  }
  // Silence hides the two faults below: while it lasts, busy reads are not used up and ready
  // answers are not counted.
  if (answer && silent_) {
    answer = silentStatus_;
    r.Silenced = true;
  }
  // Only answered reads use up the count. With 2 left, the next two answered reads give
  // kPassAccepted and the third shows the model's own status again.
  if (answer && !silent_ && busyReadsLeft_ > 0) {
    --busyReadsLeft_;
    answer = kPassAccepted;
    r.Fault = FaultKind::NotReady;
  }
  if (answer && !silent_ && *answer == kPrinterReady) {
    const uint64_t n = faults_.Count(FaultEvent::ReadyAnswer);
    // aborting_ latches: after the first abort, every later ready answer turns into kPrinterAbort,
    // while other statuses still pass through unchanged.
    if (aborting_ || faults_.Take({FaultKind::Abort}, n)) {
      aborting_ = true;
      answer = kPrinterAbort;
      r.Fault = FaultKind::Abort;
    }
  }
  if (answer) {
    byte = *answer;
    r.Status = UsbStatus::Ok;
    r.Transferred = 1;
    r.StatusByte = *answer;
  } else {
    r.Status = UsbStatus::Stalled;
  }
  Log(r);
  Capture(CapturedTransfer::StatusRead(Address(), request, answer ? &r.StatusByte : nullptr,
                                       r.StartUs, r.EndUs, r.Status));
  return UsbResult{r.Status, r.Transferred};
}

// Rounds up to whole microseconds: 3 bytes at 40,000,000 bytes a second give 1, not 0. A rate of 0
// means a pipe that takes no time, and returning early avoids dividing by it.
int64_t VirtualPrinter::BulkDurationUs(size_t bytes) const {
  if (settings_.BulkBytesPerSecond == 0) return 0;
  // A transfer is at most a few tens of MiB, so bytes x 10^6 stays far inside 64 bits.
  return static_cast<int64_t>(
      (static_cast<uint64_t>(bytes) * 1'000'000 + settings_.BulkBytesPerSecond - 1) /
      settings_.BulkBytesPerSecond);
}

UsbResult VirtualPrinter::BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) {
  const int64_t start = clock_.NowUs();
  TransferRecord r;
  r.Kind = TransferKind::Bulk;
  r.StartUs = start;
  r.Requested = static_cast<uint32_t>(data.size());
  {
    std::lock_guard lock(mutex_);
    if (!open_) {
      r.Status = UsbStatus::NoDevice;
      r.EndUs = start;
      Log(r);
      return UsbResult{UsbStatus::NoDevice, 0};
    }
    r.Fault = faults_.Take({FaultKind::BulkFail, FaultKind::BulkTimeout, FaultKind::BulkZero},
                           faults_.Count(FaultEvent::BulkChunk));
  }

  // The part of data that reaches the firmware. It sets both Transferred and what the model is
  // fed, and stays empty for each scripted fault.
  std::span<const uint8_t> taken;
  if (!r.Fault) {
    const uint32_t wireMs = ToMs(BulkDurationUs(data.size()));
    if (wireMs <= timeoutMs) {
      clock_.SleepMs(wireMs);
      taken = data;
      r.Status = UsbStatus::Ok;
    } else {
      // Too slow a pipe: what got through by the time limit, in whole packets.
      const uint64_t bytes = settings_.BulkBytesPerSecond * timeoutMs / 1000;
      // At 1,000,000 bytes a second and a limit of 100 ms, 100,000 bytes would fit; 195 whole
      // packets make 99,840. The min keeps the view inside data.
      taken =
          data.first(std::min<size_t>(data.size(), bytes / kBulkPacketBytes * kBulkPacketBytes));
      clock_.SleepMs(timeoutMs);
      r.Status = UsbStatus::TimedOut;
    }
  } else if (r.Fault == FaultKind::BulkTimeout) {
    // Unlike the slow pipe above, a scripted timeout uses up the whole limit and delivers nothing.
    clock_.SleepMs(timeoutMs);
    r.Status = UsbStatus::TimedOut;
  } else if (r.Fault == FaultKind::BulkFail) {
    r.Status = UsbStatus::Failed;
  } else {
    r.Status = UsbStatus::Ok;  // bulk-zero: completes, nothing taken
  }

  std::lock_guard lock(mutex_);
  r.EndUs = clock_.NowUs();
  r.Transferred = static_cast<uint32_t>(taken.size());
  if (!taken.empty()) model_.BulkOut(taken, r.EndUs);
  Log(r);
  // The capture gets all of data, as the host submitted it, while the result carries the count
  // that went over.
  Capture(CapturedTransfer::BulkOut(Address(), BulkOutEndpoint(), data, r.StartUs, r.EndUs,
                                    UsbResult{r.Status, r.Transferred}));
  return UsbResult{r.Status, r.Transferred};
}

// Callers hold mutex_, which guards transfers_.
void VirtualPrinter::Log(const TransferRecord& record) {
  if (settings_.KeepTransferLog) transfers_.push_back(record);
}

// Callers hold mutex_, so StopCapture cannot take the recorder away during a write, and the
// records keep the order of the log.
void VirtualPrinter::Capture(const CapturedTransfer& transfer) {
  if (capture_) capture_->Record(transfer);
}

bool VirtualPrinter::StartCapture(const std::filesystem::path& path, uint32_t snapLength,
                                  std::string* error) {
  // The new file is opened before the lock is taken, so transfers do not wait for it, and a failed
  // open leaves a running capture in place.
  auto capture = std::make_unique<UsbmonCapture>(snapLength);
  if (!capture->Open(path, error)) return false;
  std::lock_guard lock(mutex_);
  capture_ = std::move(capture);
  return true;
}

bool VirtualPrinter::StopCapture(std::string* error) {
  std::unique_ptr<UsbmonCapture> capture;
  {
    std::lock_guard lock(mutex_);
    // Once moved out under the lock, no transfer can reach the recorder, so the slow close can run
    // unlocked. Without a capture the result is true and error stays untouched.
    capture = std::move(capture_);
  }
  if (!capture) return true;
  if (capture->Close()) return true;
  if (error != nullptr) *error = capture->Error();
  return false;
}

std::string VirtualPrinter::FlushCapture() {
  std::lock_guard lock(mutex_);
  if (!capture_) return "";
  capture_->Flush();
  return capture_->Error();
}

void VirtualPrinter::SetBandSink(BandSink sink, bool withBytes) {
  std::lock_guard lock(mutex_);
  model_.SetBandSink(std::move(sink), withBytes);
}

// Returns a copy made under the lock; it holds no transfers when KeepTransferLog is off.
std::vector<TransferRecord> VirtualPrinter::Transfers() const {
  std::lock_guard lock(mutex_);
  return transfers_;
}

std::vector<CommandRecord> VirtualPrinter::Commands() const {
  std::lock_guard lock(mutex_);
  return model_.Commands();
}

std::vector<BandRecord> VirtualPrinter::Bands() const {
  std::lock_guard lock(mutex_);
  return model_.Bands();
}

FirmwareCounters VirtualPrinter::Counters() const {
  std::lock_guard lock(mutex_);
  return model_.Counters();
}

FirmwareParameters VirtualPrinter::Parameters() const {
  std::lock_guard lock(mutex_);
  return model_.Parameters();
}

uint64_t VirtualPrinter::FaultsFired(FaultKind kind) const {
  std::lock_guard lock(mutex_);
  return faults_.Fired(kind);
}

// Reads the status without counting as a status read, so it uses up no fault. Busy reads and the
// abort are applied only in ControlInByte and do not show here.
uint8_t VirtualPrinter::PeekStatus() const {
  std::lock_guard lock(mutex_);
  return silent_ ? silentStatus_ : model_.PeekStatus(clock_.NowUs());
}

bool VirtualPrinter::Silenced() const {
  std::lock_guard lock(mutex_);
  return silent_;
}

}  // namespace halvex
