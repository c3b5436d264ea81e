// SPDX-License-Identifier: Apache-2.0
#pragma once
// A UsbPort that hands every call to another port. Taps and test doubles derive from it and
// override only the calls they watch or change, so a new call of the seam is forwarded in one
// place.

#include "link/usb_port.h"

namespace halvex {

class ForwardingPort : public UsbPort {
 public:
  explicit ForwardingPort(UsbPort& inner) : inner_(inner) {}

  int DeviceCount() override { return inner_.DeviceCount(); }
  bool Open(int index) override { return inner_.Open(index); }
  bool Reopen() override { return inner_.Reopen(); }
  bool IsOpen() const override { return inner_.IsOpen(); }
  std::string FriendlyName() const override { return inner_.FriendlyName(); }
  bool IsSuperSpeed() const override { return inner_.IsSuperSpeed(); }
  bool IsHighSpeed() const override { return inner_.IsHighSpeed(); }
  UsbAddress Address() const override { return inner_.Address(); }
  uint8_t BulkOutEndpoint() const override { return inner_.BulkOutEndpoint(); }
  UsbResult ControlOut(const ControlRequest& request, std::span<const uint8_t> data,
                       uint32_t timeoutMs) override {
    return inner_.ControlOut(request, data, timeoutMs);
  }
  UsbResult ControlInByte(const ControlRequest& request, uint8_t& byte,
                          uint32_t timeoutMs) override {
    return inner_.ControlInByte(request, byte, timeoutMs);
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t timeoutMs) override {
    return inner_.BulkOut(data, timeoutMs);
  }

 protected:
  UsbPort& Inner() { return inner_; }

 private:
  UsbPort& inner_;
};

}  // namespace halvex
