#include "usb/device_table.h"

#include <cstdio>

namespace halvex {

namespace {

constexpr uint8_t kTransferTypeMask = 0x03;
constexpr uint8_t kTransferTypeBulk = 0x02;
constexpr uint8_t kDirectionIn = 0x80;

std::string Hex4(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", value);
  return text;
}

}  // namespace

bool IsPrinterId(uint16_t vendorId, uint16_t productId) {
  for (const PrinterIdentity& id : kPrinterIdentities)
    if (id.VendorId == vendorId && (id.ProductId == kAnyProduct || id.ProductId == productId))
      return true;
  return false;
}

std::optional<PrinterInterface> FindPrinterInterface(const DeviceInfo& device) {
  if (!IsPrinterId(device.VendorId, device.ProductId)) return std::nullopt;
  for (const InterfaceInfo& interface : device.Interfaces) {
    if (interface.Class != kPrinterInterfaceClass) continue;
    for (const EndpointInfo& endpoint : interface.Endpoints) {
      const bool bulk = (endpoint.Attributes & kTransferTypeMask) == kTransferTypeBulk;
      const bool out = (endpoint.Address & kDirectionIn) == 0;
      if (bulk && out)
        return PrinterInterface{interface.Number, interface.AltSetting, endpoint.Address};
    }
  }
  return std::nullopt;
}

std::string UdevRuleText() {
  std::string text =
      "# Halvex printer access, generated from src/usb/device_table.h; edit the table, not this "
      "file.\n"
      "# TAG+=\"uaccess\" gives the user logged in at the local seat access to the device while\n"
      "# the session lasts (systemd-logind applies it in 73-seat-late.rules, hence the 70).\n"
      "# A system service has no seat: the group \"" +
      std::string(kPrinterGroup) +
      "\" (the print server's) may use the device too,\n"
      "# MODE 0660, never everyone.\n";
  for (const PrinterIdentity& id : kPrinterIdentities) {
    text += "# ";
    text += id.Description;
    text += "\n";
    text += "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" +
            Hex4(id.VendorId) + "\"";
    if (id.ProductId != kAnyProduct)
      text += ", ATTR{idProduct}==\"" + Hex4(static_cast<uint16_t>(id.ProductId)) + "\"";
    text += ", TAG+=\"uaccess\", GROUP=\"" + std::string(kPrinterGroup) + "\", MODE=\"0660\"\n";
  }
  return text;
}

}  // namespace halvex
