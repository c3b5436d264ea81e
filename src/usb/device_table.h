// SPDX-License-Identifier: Apache-2.0
#pragma once
// Which USB devices count as printers: the one table that the libusb port and the udev rule
// (packaging/) are both made from. The printer's controller board carries a Cypress USB
// controller, so its devices report Cypress's vendor id; the printer firmware exposes one
// vendor-specific interface (class 0xFF) with a bulk OUT endpoint for band data. No product id
// of the printer is known yet, so every product of the vendor that has such an interface is
// listed; when the printers' product ids are known, add one row per id and both the port and
// the rule narrow down to them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/protocol.h"

namespace halvex {

inline constexpr int32_t kAnyProduct = -1;

struct PrinterIdentity {
  uint16_t VendorId;
  int32_t ProductId;  // kAnyProduct: every product of the vendor
  const char* Description;
};

inline constexpr std::array<PrinterIdentity, 1> kPrinterIdentities = {{
    {kPrinterVendorId, kAnyProduct,
     "printer controller board (Cypress USB controller); product id not known yet"},
}};

// The interface the printer is driven through.
inline constexpr uint8_t kPrinterInterfaceClass = 0xFF;  // vendor-specific

// Descriptor facts, independent of the USB library that read them.
struct EndpointInfo {
  uint8_t Address = 0;     // bit 7 set: IN
  uint8_t Attributes = 0;  // bits 0-1: transfer type, 2 = bulk
};
struct InterfaceInfo {
  uint8_t Number = 0;
  uint8_t AltSetting = 0;
  uint8_t Class = 0;
  std::vector<EndpointInfo> Endpoints;
};
struct DeviceInfo {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::vector<InterfaceInfo> Interfaces;
};

// The interface of a printer: where its band data go.
struct PrinterInterface {
  uint8_t Number = 0;
  uint8_t AltSetting = 0;
  uint8_t BulkOutEndpoint = 0;
};

bool IsPrinterId(uint16_t vendorId, uint16_t productId);
// The first vendor-specific interface with a bulk OUT endpoint, when the ids are in the table.
std::optional<PrinterInterface> FindPrinterInterface(const DeviceInfo& device);

// The udev rule that marks the printers of the table and lets the user at the local seat and
// the print server's group use them.
inline constexpr const char* kUdevRuleFileName = "70-halvex-printer.rules";
inline constexpr const char* kPrinterMarker = "ID_HALVEX_PRINTER";
// The system group of the print server's user (made by the packages' sysusers.d files).
inline constexpr const char* kPrinterGroup = "_halvex";
std::string UdevRuleText();

}  // namespace halvex
