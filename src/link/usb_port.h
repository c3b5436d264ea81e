// SPDX-License-Identifier: Apache-2.0
#pragma once
// The device seam: everything the link and the device scan need of a USB stack. Two real
// implementations: LibUsbPort (usb/) for the printer's USB controller and VirtualPrinter (sim/)
// for tests and dry runs. A port holds at most one opened device, the "current" one; opening
// another closes it first. Every call runs on the caller's thread and returns within the time
// limit it is given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace halvex {

// Completion status of a transfer. The values are the negative errno codes that Linux reports
// for a URB, so a capture can store them as they are.
enum class UsbStatus : int32_t {
  Ok = 0,
  TimedOut = -110,  // did not complete within the time limit; cancelled before returning
  Stalled = -32,    // the device refused the request (no data stage)
  Failed = -71,     // any other transfer error (protocol, CRC, babble, ...)
  NoDevice = -19,   // no device is open, or it has gone away
};

struct UsbResult {
  UsbStatus Status = UsbStatus::NoDevice;
  // Bytes that went over the wire, also for a transfer that timed out part-way.
  size_t Transferred = 0;

  bool Completed() const { return Status == UsbStatus::Ok; }
};

// The fields of a control request's setup packet (wLength is the data size passed beside it).
struct ControlRequest {
  uint8_t RequestType = 0;
  uint8_t Request = 0;
  uint16_t Value = 0;
  uint16_t Index = 0;
};

// Where the current device sits on the bus, for a capture's records.
struct UsbAddress {
  uint16_t Bus = 0;
  uint8_t Device = 0;
};

class UsbPort {
 public:
  virtual ~UsbPort() = default;

  // Printers present now (asked afresh on every call).
  virtual int DeviceCount() = 0;
  // Closes the current device, then opens printer `index` with its bulk OUT endpoint. False when
  // it cannot be opened; no device is current then.
  virtual bool Open(int index) = 0;
  // Closes the current device and opens printer 0 again: the link's recovery.
  virtual bool Reopen() = 0;
  virtual bool IsOpen() const = 0;

  // Of the current device; empty / false when none is open.
  virtual std::string FriendlyName() const = 0;
  virtual bool IsSuperSpeed() const = 0;
  virtual bool IsHighSpeed() const = 0;
  virtual UsbAddress Address() const = 0;
  // Address of the first bulk OUT endpoint of the current device's interface (0 when none).
  virtual uint8_t BulkOutEndpoint() const = 0;

  // Control request host to device with a data stage of `data` (wLength = data.size()).
  virtual UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                               uint32_t timeoutMs) = 0;
  // Control request device to host of one byte (wLength 1). `byte` is written only when the
  // result is Ok with one byte transferred.
  virtual UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                                  uint32_t timeoutMs) = 0;
  // Bulk OUT of `data` on the first bulk OUT endpoint. The bytes are read in place; the call
  // does not return while the transfer could still touch them.
  virtual UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) = 0;
};

}  // namespace halvex
