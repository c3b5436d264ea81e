// SPDX-License-Identifier: Apache-2.0
#pragma once
// The virtual printer: a UsbPort that carries the firmware model in process, on the link's
// clock, with the faults of a fault script, a record of every transfer and, when asked, a
// usbmon capture. It is one high-speed device named "Virtual printer" on bus 1, address 2,
// bulk OUT endpoint 0x01. Transfers take the time they would take on the wire: a bulk chunk
// moves at BulkBytesPerSecond, a control transfer takes ControlTransferMs.
//
// Thread-safe: the worker drives it while a test (or the window) may unplug it or read its
// records. A band sink runs on the worker's thread with the printer locked: it must not call
// back into the printer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "link/device_watch.h"
#include "link/usb_port.h"
#include "sim/fault_script.h"
#include "sim/firmware_model.h"
#include "sim/usbmon_capture.h"

namespace halvex {

enum class VirtualSpeed : uint8_t { Full, High, Super };

struct VirtualPrinterSettings {
  std::string Name = "Virtual printer";
  VirtualSpeed Speed = VirtualSpeed::High;
  FirmwareTimings Timings;
  // What a high-speed bulk pipe sustains in practice: 2 MiB take 53 ms, well inside the host's
  // 1,500 ms per chunk.
  uint64_t BulkBytesPerSecond = 40'000'000;
  // A control transfer with its few data bytes finishes within a microframe or two.
  uint32_t ControlTransferMs = 0;
  // Keep the per-transfer log (Transfers()). Turn off for long dry runs.
  bool KeepTransferLog = true;
};

enum class TransferKind : uint8_t { Command, Status, Bulk, Open, Reopen };

struct TransferRecord {
  TransferKind Kind = TransferKind::Command;
  int64_t StartUs = 0;
  int64_t EndUs = 0;
  UsbStatus Status = UsbStatus::Ok;
  uint32_t Requested = 0;          // bytes asked for (frame length, 1, chunk size)
  uint32_t Transferred = 0;        // bytes that went over
  std::array<uint8_t, 6> Frame{};  // a command's frame
  uint8_t StatusByte = 0;          // a status read's answer
  std::optional<FaultKind> Fault;  // the fault that shaped this transfer
  bool Silenced = false;           // a status read answered by a silent printer (silent@N)
  uint8_t Opcode() const { return Frame[1]; }
};

class VirtualPrinter final : public UsbPort, public DeviceWatch {
 public:
  explicit VirtualPrinter(Clock& clock, VirtualPrinterSettings settings = {},
                          FaultScript faults = {});

  // UsbPort
  int DeviceCount() override;
  bool Open(int index) override;
  bool Reopen() override;
  bool IsOpen() const override;
  std::string FriendlyName() const override;
  bool IsSuperSpeed() const override;
  bool IsHighSpeed() const override;
  UsbAddress Address() const override { return UsbAddress{1, 2}; }
  uint8_t BulkOutEndpoint() const override { return 0x01; }
  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override;
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override;
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override;

  // The cable: unplugged, the printer is not listed and every open fails; the firmware keeps
  // its state (the printer stays powered). A change is reported to the watcher, on the calling
  // thread.
  void SetConnected(bool connected);

  // DeviceWatch: the cable's changes.
  bool Watch(std::function<void()> changed) override;
  void Unwatch() override;

  // Starts writing a usbmon capture of every transfer to `path`.
  bool StartCapture(const std::filesystem::path& path, uint32_t snapLength, std::string* error);
  // Ends the capture and closes its file. False when it could not be written whole, with the
  // reason in `error`.
  bool StopCapture(std::string* error = nullptr);
  // Puts the capture's records so far on disk (a server's capture stays open between jobs).
  // Gives why the capture is not whole, empty while it is.
  std::string FlushCapture();

  void SetBandSink(BandSink sink, bool withBytes);

  // Snapshots of the records, taken under the lock.
  std::vector<TransferRecord> Transfers() const;
  std::vector<CommandRecord> Commands() const;
  std::vector<BandRecord> Bands() const;
  FirmwareCounters Counters() const;
  FirmwareParameters Parameters() const;
  uint64_t FaultsFired(FaultKind kind) const;
  uint8_t PeekStatus() const;
  // The printer has gone silent (silent@N of the script): its status stays as it was.
  bool Silenced() const;

 private:
  void Log(const TransferRecord& record);
  void Capture(const CapturedTransfer& transfer);
  // Moves the clock on by the time a transfer of `bytes` takes on the bulk pipe.
  int64_t BulkDurationUs(size_t bytes) const;

  Clock& clock_;
  const VirtualPrinterSettings settings_;
  mutable std::mutex mutex_;
  FirmwareModel model_;
  FaultInjector faults_;
  bool connected_ = true;
  bool open_ = false;
  // not-ready: status reads still to answer 0x50.
  uint64_t busyReadsLeft_ = 0;
  bool aborting_ = false;
  // silent@N: from the Nth command on every status read answers silentStatus_. The firmware
  // still takes the commands and data; only what the host can read of it stops changing.
  bool silent_ = false;
  uint8_t silentStatus_ = 0;
  std::vector<TransferRecord> transfers_;
  std::unique_ptr<UsbmonCapture> capture_;
  // Apart from mutex_: the watcher runs without the printer locked, and may ask it things.
  std::mutex watchMutex_;
  std::function<void()> watcher_;
};

}  // namespace halvex
