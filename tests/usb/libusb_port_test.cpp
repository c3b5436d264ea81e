// SPDX-License-Identifier: Apache-2.0
#include "usb/libusb_port.h"

#include <gtest/gtest.h>

#include <atomic>

#include "common/clock.h"
#include "sim/usbmon_capture.h"
#include "tests/support/temp_dir.h"
#include "usb/device_table.h"

namespace halvex {
namespace {

constexpr ControlRequest kCommand{0x21, 0x01, 0, 0};
constexpr ControlRequest kStatus{0xA1, 0x81, 0, 0};

// This runs on build machines and CI, which have no printer (and often no USB at all).
TEST(LibUsbPortTest, WithoutAPrinterListsNothingAndEveryOperationFailsCleanly) {
  LibUsbPort port;
  if (port.DeviceCount() > 0) GTEST_SKIP() << "a printer is attached to this machine";
  if (!port.Available()) {
    EXPECT_FALSE(port.StartError().empty());
  }
  EXPECT_FALSE(port.Open(0));
  EXPECT_FALSE(port.Open(-1));
  EXPECT_FALSE(port.Open(7));
  EXPECT_FALSE(port.Reopen());
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.FriendlyName(), "");
  EXPECT_FALSE(port.IsSuperSpeed());
  EXPECT_FALSE(port.IsHighSpeed());
  EXPECT_EQ(port.BulkOutEndpoint(), 0);

  const std::vector<uint8_t> frame{0xFF, 0x35};
  EXPECT_EQ(port.ControlOut(kCommand, frame, 1500).Status, UsbStatus::NoDevice);
  uint8_t byte = 0x77;
  EXPECT_EQ(port.ControlInByte(kStatus, byte, 10000).Status, UsbStatus::NoDevice);
  EXPECT_EQ(byte, 0x77);
  std::vector<uint8_t> band(2'097'152);
  EXPECT_EQ(port.BulkOut(band, 1500).Status, UsbStatus::NoDevice);
}

TEST(LibUsbPortTest, ATapOnItRecordsNoTransferWhenNoDeviceIsThere) {
  LibUsbPort port;
  if (port.DeviceCount() > 0) GTEST_SKIP() << "a printer is attached to this machine";
  SteadyClock clock;
  test::TempDir dir;
  UsbmonCapture capture;
  std::string error;
  ASSERT_TRUE(capture.Open(dir / "none.pcap", &error)) << error;
  CapturingPort tap(port, clock, capture);
  EXPECT_EQ(tap.ControlOut(kCommand, std::vector<uint8_t>{0xFF, 0xAA}, 1500).Status,
            UsbStatus::NoDevice);
  EXPECT_EQ(capture.RecordsWritten(), 0u);
}

// Hotplug where libusb offers it, nothing where it does not; either way the event thread starts
// and ends cleanly, also when the port goes while it watches.
TEST(LibUsbPortTest, WatchesForPrintersWhereItCanAndUnwatchesAtOnce) {
  SteadyClock clock;
  for (int round = 0; round < 3; ++round) {
    LibUsbPort port;
    std::atomic<int> calls{0};
    const bool watching = port.Watch([&calls] { ++calls; });
    EXPECT_EQ(watching, port.HasHotplug());
    if (!port.Available()) {
      EXPECT_FALSE(watching) << "no libusb, no events";
    }
    if (watching) {
      EXPECT_TRUE(port.Watch([&calls] { ++calls; })) << "a second watch replaces the first";
      const int64_t start = clock.NowUs();
      port.Unwatch();
      // The event thread waits half a second at most; Unwatch wakes it at once.
      EXPECT_LT(clock.NowUs() - start, 400'000) << "Unwatch waited for the event thread's limit";
      port.Unwatch();
      EXPECT_TRUE(port.Watch([&calls] { ++calls; }));
    }
    // No printer was plugged in meanwhile on a build machine.
    if (port.DeviceCount() == 0) {
      EXPECT_EQ(calls.load(), 0);
    }
  }  // the port goes while it still watches
}

TEST(LibUsbPortTest, PortsComeAndGoWithoutLeaks) {
  for (int i = 0; i < 3; ++i) {
    LibUsbPort port;
    port.DeviceCount();
    port.Open(0);
  }
}

// ---- the device table -----------------------------------------------------------------------

constexpr uint8_t kBulk = 0x02, kInterrupt = 0x03;

struct TableCase {
  const char* Name;
  DeviceInfo Device;
  std::optional<uint8_t> BulkOut;  // the endpoint chosen, nothing when not a printer
};

class DeviceTableCases : public ::testing::TestWithParam<TableCase> {};

TEST_P(DeviceTableCases, PickTheVendorInterfaceWithABulkOutEndpoint) {
  const std::optional<PrinterInterface> found = FindPrinterInterface(GetParam().Device);
  ASSERT_EQ(found.has_value(), GetParam().BulkOut.has_value());
  if (found) {
    EXPECT_EQ(found->BulkOutEndpoint, *GetParam().BulkOut);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceTableCases,
    ::testing::Values(
        TableCase{"ThePrintersController",
                  {0x04B4, 0x1004, {{0, 0, 0xFF, {{0x81, kBulk}, {0x01, kBulk}}}}},
                  0x01},
        TableCase{"AnotherVendor", {0x1234, 0x1004, {{0, 0, 0xFF, {{0x02, kBulk}}}}}, {}},
        TableCase{"NotVendorSpecific", {0x04B4, 0x1004, {{0, 0, 0x08, {{0x02, kBulk}}}}}, {}},
        TableCase{"BulkInOnly", {0x04B4, 0x1004, {{0, 0, 0xFF, {{0x86, kBulk}}}}}, {}},
        TableCase{"InterruptOutOnly", {0x04B4, 0x1004, {{0, 0, 0xFF, {{0x02, kInterrupt}}}}}, {}},
        TableCase{
            "TheSecondInterfaceIsThePrinters",
            {0x04B4, 0x00F3, {{0, 0, 0x03, {{0x01, kInterrupt}}}, {1, 0, 0xFF, {{0x06, kBulk}}}}},
            0x06},
        TableCase{"NoInterfaces", {0x04B4, 0x1004, {}}, {}}),
    [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace halvex
