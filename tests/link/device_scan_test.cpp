// SPDX-License-Identifier: Apache-2.0
#include "link/device_scan.h"

#include <gtest/gtest.h>

#include "common/clock.h"
#include "sim/virtual_printer.h"
#include "tests/support/recording_panel.h"

namespace halvex {
namespace {

// Runs a DeviceScan against a bus whose devices the test chooses, then once against the virtual
// printer, and checks the names, the selection, the speed text, the link flag and the operator
// messages. Each table case first scans one high-speed printer, then replugs the bus and scans
// again, so a value the second scan leaves alone still shows the first scan's result. The bus
// keeps one current device, which Open sets and the name and speed queries read. What is current
// after the scan is checked too.
enum class Speed { Full, High, Super };

// Opens false makes a device that is counted but cannot be opened. The defaults let a case give
// only the name and speed.
struct FakeDevice {
  std::string Name;
  Speed Rate = Speed::High;
  bool Opens = true;
};

// A bus of printers for the scan: what is plugged in, and which device is current.
class FakeBus final : public UsbPort {
 public:
  explicit FakeBus(std::vector<FakeDevice> devices) : devices_(std::move(devices)) {}
  int DeviceCount() override { return static_cast<int>(devices_.size()); }
  bool Open(int index) override {
    // Cleared before the checks, so a failed open also drops the device that was current: opening
    // 0 and then an unopenable 1 ends at -1, not at 0.
    current_ = -1;
    if (index < 0 || index >= DeviceCount() || !devices_[index].Opens) return false;
    current_ = index;
    return true;
  }
  bool Reopen() override { return Open(0); }
  bool IsOpen() const override { return current_ >= 0; }
  std::string FriendlyName() const override { return IsOpen() ? devices_[current_].Name : ""; }
  // Full speed has no query of its own: it shows as both speed queries being false. The same holds
  // when nothing is current, so a bus with no open device looks like full speed.
  bool IsSuperSpeed() const override { return IsOpen() && devices_[current_].Rate == Speed::Super; }
  bool IsHighSpeed() const override { return IsOpen() && devices_[current_].Rate == Speed::High; }
  UsbAddress Address() const override { return {}; }
  uint8_t BulkOutEndpoint() const override { return 1; }
  UsbResult ControlOut(const ControlRequest&, std::span<const uint8_t>, uint32_t) override {
    return {};
  }
  UsbResult ControlInByte(const ControlRequest&, uint8_t&, uint32_t) override { return {}; }
  UsbResult BulkOut(std::span<const uint8_t>, uint32_t) override { return {}; }

  // Another set of printers is plugged in; the current device went with the old ones.
  void Replug(std::vector<FakeDevice> devices) {
    devices_ = std::move(devices);
    // An index kept from the old list could point past the end of the new one, and the name and
    // speed queries use it unchecked while it is not negative.
    current_ = -1;
  }
  int Current() const { return current_; }

 private:
  std::vector<FakeDevice> devices_;
  int current_ = -1;
};

struct ScanCase {
  const char* Name;
  std::vector<FakeDevice> Devices;
  bool OpenFirst;
  std::vector<std::string> Names;
  std::string SpeedText;  // after a scan that started with the text "old"
  bool LinkSpeedOk;       // after a scan that started with LinkSpeedOk 1
  size_t Messages;
  // An index into Devices in plug order, not into the sorted Names: with Zeta and Alpha plugged
  // in, 1 is Alpha, although Alpha is listed first. -1 means no device is current.
  int Current;
};

class DeviceScanCases : public ::testing::TestWithParam<ScanCase> {};

TEST_P(DeviceScanCases, ListTheNamesAndJudgeTheLink) {
  const ScanCase& c = GetParam();
  // A first scan with one high-speed printer sets the state the case starts from.
  FakeBus bus({{"old", Speed::High}});
  test::RecordingPanel panel;
  DeviceScan scan(bus, panel);
  scan.RefreshDeviceList(true);
  // Without this starting state, the cases that expect an old value to stay would prove nothing.
  ASSERT_EQ(scan.SpeedText(), kHighSpeedText);
  bus.Replug(c.Devices);

  scan.RefreshDeviceList(c.OpenFirst);
  EXPECT_EQ(scan.DeviceNames(), c.Names);
  EXPECT_EQ(scan.SelectedIndex(), c.Names.empty() ? -1 : 0);
  EXPECT_EQ(scan.SpeedText(), c.SpeedText.empty() ? std::string(kHighSpeedText) : c.SpeedText);
  // On an empty bus this flag depends on OpenFirst: true keeps the 1 of the first scan and shows
  // one message, false gives 0 and shows none.
  EXPECT_EQ(scan.LinkSpeedOk(), c.LinkSpeedOk);
  // The panel records both scans, so the count also requires the first one to have shown nothing.
  EXPECT_EQ(panel.Messages().size(), c.Messages);
  for (const std::string& m : panel.Messages()) EXPECT_EQ(m, kNoDeviceMessage);
  EXPECT_EQ(bus.Current(), c.Current);
}

// SpeedText "" below means: the old text stays.
INSTANTIATE_TEST_SUITE_P(
    Buses, DeviceScanCases,
    ::testing::Values(ScanCase{"NoPrinterAtStart", {}, true, {}, "", 1, 1, -1},
                      ScanCase{"NoPrinterWithoutOpenFirst", {}, false, {}, "", 0, 0, -1},
                      ScanCase{"OneHighSpeedPrinter",
                               {{"K72", Speed::High}},
                               true,
                               {"K72"},
                               std::string(kHighSpeedText),
                               1,
                               0,
                               0},
                      ScanCase{"SuperSpeed",
                               {{"K72", Speed::Super}},
                               false,
                               {"K72"},
                               std::string(kSuperSpeedText),
                               1,
                               0,
                               0},
                      ScanCase{"FullSpeedIsListedButNotUsable",
                               {{"K72", Speed::Full}},
                               true,
                               {"K72"},
                               std::string(kFullSpeedText),
                               0,
                               0,
                               0},
                      ScanCase{"TwoPrintersSortedAndTheLastOpenedIsCurrent",
                               {{"Zeta", Speed::Full}, {"Alpha", Speed::High}},
                               true,
                               {"Alpha", "Zeta"},
                               std::string(kHighSpeedText),
                               1,
                               0,
                               1},
                      ScanCase{"APrinterThatDoesNotOpenIsLeftOut",
                               {{"A", Speed::High}, {"B", Speed::High, false}},
                               false,
                               {"A"},
                               std::string(kFullSpeedText),
                               0,
                               0,
                               -1}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST(DeviceScanTest, FindsTheVirtualPrinterAsAHighSpeedDevice) {
  VirtualClock clock;
  VirtualPrinter printer(clock);
  test::RecordingPanel panel;
  DeviceScan scan(printer, panel);
  scan.RefreshDeviceList(true);
  EXPECT_EQ(scan.DeviceNames(), (std::vector<std::string>{"Virtual printer"}));
  EXPECT_EQ(scan.SpeedText(), kHighSpeedText);
  EXPECT_TRUE(scan.LinkSpeedOk());
  EXPECT_TRUE(printer.IsOpen());
  // From here the scan must empty the list it filled before, while the link flag stays as it was.
  printer.SetConnected(false);
  scan.RefreshDeviceList(true);
  EXPECT_TRUE(scan.DeviceNames().empty());
  EXPECT_TRUE(scan.LinkSpeedOk()) << "a scan that stops at the open keeps the old value";
  EXPECT_EQ(panel.Messages(), (std::vector<std::string>{std::string(kNoDeviceMessage)}));
}

}  // namespace
}  // namespace halvex
