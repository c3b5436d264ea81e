// SPDX-License-Identifier: Apache-2.0
#pragma once
// The USB seam over libusb-1.0, for the printer's USB controller. Printers are the devices of
// the device table (usb/device_table.h), numbered in bus and port order so that device n stays
// the same device between scans. All transfers are libusb's synchronous calls: a transfer that
// times out is cancelled and its cancellation awaited before the call returns, so the caller's
// buffer is never touched afterwards. libusb itself stays inside libusb_port.cpp.
//
// On a machine without USB (no usbfs, or libusb cannot start) the port lists no device and
// every operation fails cleanly.
//
// Hotplug (DeviceWatch): where libusb has hotplug support, a small thread of the port's own runs
// libusb's event handling and reports printers of the device table that arrive or leave. A
// thread rather than the window's event loop on libusb's poll descriptors: the callbacks and any
// event work then never run on the window's thread, and the worker's synchronous transfers share
// the event handling with it as libusb allows. Without hotplug support Watch returns false.

#include <functional>
#include <memory>
#include <string>

#include "link/device_watch.h"
#include "link/usb_port.h"

namespace halvex {

class LibUsbPort final : public UsbPort, public DeviceWatch {
 public:
  LibUsbPort();
  ~LibUsbPort() override;
  LibUsbPort(const LibUsbPort&) = delete;
  LibUsbPort& operator=(const LibUsbPort&) = delete;

  // False when libusb could not start; StartError() says why.
  bool Available() const;
  const std::string& StartError() const;

  int DeviceCount() override;
  bool Open(int index) override;
  bool Reopen() override;
  bool IsOpen() const override;
  std::string FriendlyName() const override;
  bool IsSuperSpeed() const override;
  bool IsHighSpeed() const override;
  UsbAddress Address() const override;
  uint8_t BulkOutEndpoint() const override;

  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override;
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override;
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override;

  // True when libusb can report devices that come and go on this platform.
  bool HasHotplug() const;
  bool Watch(std::function<void()> changed) override;
  void Unwatch() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvex
