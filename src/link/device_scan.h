// SPDX-License-Identifier: Apache-2.0
#pragma once
// The device scan of the front ends: which printers are there, what the operator sees of them,
// and whether the link is fast enough to print (LinkSpeedOk). It lives in the core so that the
// window and the command line scan alike; they only display the result. Runs on the front end's
// thread, never while a worker owns the device.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/operator_panel.h"
#include "link/usb_port.h"

namespace halvex {

inline constexpr std::string_view kNoDeviceMessage =
    "Please connect the USB cable and turn on the machine power.";
inline constexpr std::string_view kSuperSpeedText = "USB 3.0 Super speed device.";
inline constexpr std::string_view kHighSpeedText = "USB High speed device.";
inline constexpr std::string_view kFullSpeedText = "USB 1.1 Full Speed device.";

class DeviceScan {
 public:
  DeviceScan(UsbPort& port, OperatorPanel& panel);

  // With `openFirst`: opens device 0 first; when that fails, the list is cleared, the operator
  // is told "Please connect the USB cable and turn on the machine power." and the scan stops
  // (LinkSpeedOk keeps its value). Then every printer is opened in turn and listed by its
  // friendly name; the last one opened stays the current device, and its speed gives the speed
  // text and LinkSpeedOk. With no printer the list stays empty and the speed text keeps its old
  // content. A printer that does not open is left out of the list.
  void RefreshDeviceList(bool openFirst);

  // The friendly names, sorted as the window's list shows them; item 0 is the selected one.
  const std::vector<std::string>& DeviceNames() const { return names_; }
  // The selected item, -1 when the list is empty.
  int SelectedIndex() const { return names_.empty() ? -1 : 0; }
  const std::string& SpeedText() const { return speedText_; }
  // 1 when the last scan found a super-speed or high-speed printer.
  bool LinkSpeedOk() const { return linkSpeedOk_; }

 private:
  UsbPort& port_;
  OperatorPanel& panel_;
  std::vector<std::string> names_;
  std::string speedText_;
  bool linkSpeedOk_ = false;
};

}  // namespace halvex
