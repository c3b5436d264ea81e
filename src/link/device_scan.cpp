// SPDX-License-Identifier: Apache-2.0
#include "link/device_scan.h"

#include <algorithm>

namespace halvex {

DeviceScan::DeviceScan(UsbPort& port, OperatorPanel& panel) : port_(port), panel_(panel) {}

void DeviceScan::RefreshDeviceList(bool openFirst) {
  if (openFirst) {
    const bool opened = port_.Open(0);
    names_.clear();
    if (!opened) {
      panel_.ShowMessage(std::string(kNoDeviceMessage));
      return;
    }
  } else {
    names_.clear();
  }
  linkSpeedOk_ = false;
  if (port_.DeviceCount() == 0) return;
  // The count is asked again after each device: one may go while the list is made.
  for (int i = 0; i < port_.DeviceCount(); ++i)
    if (port_.Open(i)) names_.push_back(port_.FriendlyName());
  // The window's list is sorted, so its first item is the first name in order.
  std::sort(names_.begin(), names_.end());
  if (port_.IsSuperSpeed()) {
    speedText_ = kSuperSpeedText;
    linkSpeedOk_ = true;
  } else if (port_.IsHighSpeed()) {
    speedText_ = kHighSpeedText;
    linkSpeedOk_ = true;
  } else {
    speedText_ = kFullSpeedText;
  }
}

}  // namespace halvex
