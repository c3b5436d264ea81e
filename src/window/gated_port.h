// SPDX-License-Identifier: Apache-2.0
#pragma once
// The port the core talks through while the window runs. When the window closes during a job,
// it shuts the gate before it ends the process: from then on no request reaches the printer,
// whatever the worker is doing, and a worker blocked in a transfer is simply not waited for.

#include <atomic>

#include "link/usb_port.h"

namespace halvex {

class GatedPort final : public UsbPort {
 public:
  explicit GatedPort(UsbPort& device) : device_(device) {}

  // Any thread. Requests already inside the device run to their end (or the process's).
  void Shut() { shut_.store(true); }
  bool IsShut() const { return shut_.load(); }

  int DeviceCount() override { return IsShut() ? 0 : device_.DeviceCount(); }
  bool Open(int index) override { return !IsShut() && device_.Open(index); }
  bool Reopen() override { return !IsShut() && device_.Reopen(); }
  bool IsOpen() const override { return !IsShut() && device_.IsOpen(); }
  std::string FriendlyName() const override { return device_.FriendlyName(); }
  bool IsSuperSpeed() const override { return device_.IsSuperSpeed(); }
  bool IsHighSpeed() const override { return device_.IsHighSpeed(); }
  UsbAddress Address() const override { return device_.Address(); }
  uint8_t BulkOutEndpoint() const override { return device_.BulkOutEndpoint(); }

  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return device_.ControlOut(request, data, timeoutMs);
  }
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return device_.ControlInByte(request, byte, timeoutMs);
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return device_.BulkOut(data, timeoutMs);
  }

 private:
  UsbPort& device_;
  std::atomic<bool> shut_{false};
};

}  // namespace halvex
