// SPDX-License-Identifier: Apache-2.0
#pragma once
// The port the core talks through while the window runs. When the window closes during a job,
// it shuts the gate before it ends the process: from then on no request reaches the printer,
// whatever the worker is doing, and a worker blocked in a transfer is simply not waited for.

#include <atomic>

#include "link/forwarding_port.h"

namespace halvex {

class GatedPort final : public ForwardingPort {
 public:
  using ForwardingPort::ForwardingPort;

  // Any thread. Requests already inside the device run to their end (or the process's).
  void Shut() { shut_.store(true); }
  bool IsShut() const { return shut_.load(); }

  // Behind a shut gate there is no device; its names and speeds still read as they were.
  int DeviceCount() override { return IsShut() ? 0 : ForwardingPort::DeviceCount(); }
  bool Open(int index) override { return !IsShut() && ForwardingPort::Open(index); }
  bool Reopen() override { return !IsShut() && ForwardingPort::Reopen(); }
  bool IsOpen() const override { return !IsShut() && ForwardingPort::IsOpen(); }

  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return ForwardingPort::ControlOut(request, data, timeoutMs);
  }
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return ForwardingPort::ControlInByte(request, byte, timeoutMs);
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    if (IsShut()) return UsbResult{UsbStatus::NoDevice, 0};
    return ForwardingPort::BulkOut(data, timeoutMs);
  }

 private:
  std::atomic<bool> shut_{false};
};

}  // namespace halvex
