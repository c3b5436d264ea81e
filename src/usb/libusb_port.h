#pragma once
// The USB seam over libusb-1.0, for the printer's USB controller. Printers are the devices of
// the device table (usb/device_table.h), numbered in bus and port order so that device n stays
// the same device between scans. All transfers are libusb's synchronous calls: a transfer that
// times out is cancelled and its cancellation awaited before the call returns, so the caller's
// buffer is never touched afterwards. libusb itself stays inside libusb_port.cpp.
//
// On a machine without USB (no usbfs, or libusb cannot start) the port lists no device and
// every operation fails cleanly.

#include <memory>
#include <string>

#include "link/usb_port.h"

namespace halvex {

class LibUsbPort final : public UsbPort {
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace halvex
