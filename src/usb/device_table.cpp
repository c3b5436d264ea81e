// SPDX-License-Identifier: Apache-2.0
#include "usb/device_table.h"

#include <cstdio>

namespace halvex {

namespace {

// Decides from ids and descriptors whether a device is a printer, and writes the udev rule that
// gives access to the same kind of device. Both sides read kPrinterIdentities, so a new row
// changes what is matched and what the rule marks together. The id check comes first and the
// search for a usable interface builds on it. Nothing here keeps state or calls a USB library, so
// plain DeviceInfo values are enough as input.
constexpr uint8_t kTransferTypeMask = 0x03;
constexpr uint8_t kTransferTypeBulk = 0x02;
constexpr uint8_t kDirectionIn = 0x80;

// Pads to four lower-case digits, the form of the sysfs id attributes that ATTR compares as text:
// 0x4b becomes "004b".
std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

bool IsPrinterId(uint16_t vendorId, uint16_t productId) {
  // Both product ids are compared as int, so kAnyProduct (-1) can't equal a real id, not even
  // 0xFFFF.
  for (const PrinterIdentity& id : kPrinterIdentities)
    if (id.VendorId == vendorId && (id.ProductId == kAnyProduct || id.ProductId == productId))
      return true;
  return false;
}

std::optional<PrinterInterface> FindPrinterInterface(const DeviceInfo& device) {
  if (!IsPrinterId(device.VendorId, device.ProductId)) return std::nullopt;
  // Each alternate setting is an entry of its own, so a setting without endpoints is passed over
  // and a later one of the same interface can still match.
  for (const InterfaceInfo& interface : device.Interfaces) {
    if (interface.Class != kPrinterInterfaceClass) continue;
    for (const EndpointInfo& endpoint : interface.Endpoints) {
      // Attributes 0x02 with address 0x01 passes both tests; address 0x81 has the direction bit
      // set and is an IN endpoint.
      const bool bulk = (endpoint.Attributes & kTransferTypeMask) == kTransferTypeBulk;
      const bool out = (endpoint.Address & kDirectionIn) == 0;
      if (bulk && out)
        return PrinterInterface{interface.Number, interface.AltSetting, endpoint.Address};
    }
  }
  return std::nullopt;
}

std::string UdevRuleText() {
  char iface[8];
  std::snprintf(iface, sizeof iface, "%02x", kPrinterInterfaceClass);
  std::string text =
      "# Halvex printer access, generated from src/usb/device_table.h; edit the table, not this "
      "file.\n"
      "# A printer is a device of a vendor (and product, where known) of the table with a\n"
      "# vendor-specific interface (class " +
      std::string(iface) +
      " in ID_USB_INTERFACES, from udev's usb_id builtin in\n"
      "# 50-udev-default.rules). The bulk OUT endpoint it needs is not among udev's device\n"
      "# properties; the program checks it when it opens the device.\n";
  for (const PrinterIdentity& id : kPrinterIdentities) {
    text += "# ";
    text += id.Description;
    text += "\n";
    text += "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" +
            Hex4(id.VendorId) + "\"";
    if (id.ProductId != kAnyProduct)
      text += ", ATTR{idProduct}==\"" + Hex4(static_cast<uint16_t>(id.ProductId)) + "\"";
    text += ", ENV{ID_USB_INTERFACES}==\"*:" + std::string(iface) + "????:*\", ENV{" +
            std::string(kPrinterMarker) + "}=\"1\"\n";
  }
  // This rule tests the marker that the rows above set. udev works through a rules file from top
  // to bottom, so it has to come last.
  text +=
      "# A marked printer goes to the user at the local seat while the session lasts (uaccess,\n"
      "# applied by systemd-logind's 73-seat-late.rules, hence the 70) and to the print server's\n"
      "# group, read and write; everyone else keeps no access.\n"
      "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ENV{" +
      std::string(kPrinterMarker) + "}==\"1\", TAG+=\"uaccess\", GROUP=\"" +
      std::string(kPrinterGroup) + "\", MODE=\"0660\"\n";
  return text;
}

}  // namespace halvex
