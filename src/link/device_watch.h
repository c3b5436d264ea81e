// SPDX-License-Identifier: Apache-2.0
#pragma once
// Printers plugged in or removed, as the USB stack reports them, for a front end that keeps its
// device list current while it is idle. A seam beside UsbPort: the libusb port implements it
// with libusb's hotplug events, the virtual printer with its cable. Where the platform cannot
// report such events, Watch says so and nothing ever arrives: the list is then renewed only by
// the operator's Connect and by Print and Nozzle Check, as before.

#include <functional>

namespace halvex {

class DeviceWatch {
 public:
  virtual ~DeviceWatch() = default;
  // Calls `changed` after a printer came or went, on whatever thread noticed it (libusb's event
  // thread; the one that pulls the virtual printer's cable): it must only hand the news on.
  // False when no events can be had.
  virtual bool Watch(std::function<void()> changed) = 0;
  // No call comes after this returns, and none is running.
  virtual void Unwatch() = 0;
};

}  // namespace halvex
