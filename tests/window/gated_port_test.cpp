// SPDX-License-Identifier: Apache-2.0
// The gate in front of the printer port: once shut, no request reaches the device, also while
// a worker keeps calling from its own thread. Runs under ThreadSanitizer.
#include "window/gated_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace halvex {
namespace {

// Counts what reaches it; every request succeeds.
class CountingPort final : public UsbPort {
 public:
  int DeviceCount() override { return 1; }
  bool Open(int) override { return Reached(); }
  bool Reopen() override { return Reached(); }
  bool IsOpen() const override { return true; }
  std::string FriendlyName() const override { return "printer"; }
  bool IsSuperSpeed() const override { return false; }
  bool IsHighSpeed() const override { return true; }
  UsbAddress Address() const override { return {}; }
  uint8_t BulkOutEndpoint() const override { return 0x01; }
  UsbResult ControlOut(const ControlRequest&, std::span<const uint8_t> data, uint32_t) override {
    Reached();
    return {UsbStatus::Ok, data.size()};
  }
  UsbResult ControlInByte(const ControlRequest&, uint8_t& byte, uint32_t) override {
    Reached();
    byte = 0x55;
    return {UsbStatus::Ok, 1};
  }
  UsbResult BulkOut(std::span<const uint8_t> data, uint32_t) override {
    Reached();
    return {UsbStatus::Ok, data.size()};
  }
  std::atomic<uint64_t> Requests{0};

 private:
  bool Reached() {
    ++Requests;
    return true;
  }
};

TEST(GatedPortTest, PassesRequestsUntilShutThenNone) {
  CountingPort device;
  GatedPort port(device);
  const uint8_t frame[2] = {0xFF, 0xAA};
  EXPECT_TRUE(port.ControlOut({}, frame, 100).Completed());
  EXPECT_TRUE(port.Open(0));
  EXPECT_EQ(device.Requests.load(), 2u);

  port.Shut();
  uint8_t status = 0;
  EXPECT_EQ(port.ControlOut({}, frame, 100).Status, UsbStatus::NoDevice);
  EXPECT_EQ(port.ControlInByte({}, status, 100).Status, UsbStatus::NoDevice);
  EXPECT_EQ(port.BulkOut(frame, 100).Status, UsbStatus::NoDevice);
  EXPECT_FALSE(port.Open(0));
  EXPECT_FALSE(port.Reopen());
  EXPECT_EQ(port.DeviceCount(), 0);
  EXPECT_EQ(device.Requests.load(), 2u);
}

TEST(GatedPortTest, AWorkerSendsNothingOnceTheWindowHasShutTheGate) {
  CountingPort device;
  GatedPort port(device);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    const uint8_t frame[2] = {0xFF, 0x90};
    uint8_t status = 0;
    while (!stop) {
      port.ControlOut({}, frame, 100);
      port.ControlInByte({}, status, 100);
    }
  });
  while (device.Requests.load() < 1'000) std::this_thread::yield();
  port.Shut();
  // A request that passed the gate just before it shut may still be inside the device.
  const uint64_t atShut = device.Requests.load() + 1;
  for (int i = 0; i < 1'000; ++i) std::this_thread::yield();
  stop = true;
  worker.join();
  EXPECT_LE(device.Requests.load(), atShut);
}

}  // namespace
}  // namespace halvex
