// SPDX-License-Identifier: Apache-2.0
#pragma once
// The server's two device schemes and the sniffing of a document sent without a type.
//   halvex-virtual:///[?faults=SCRIPT]   the virtual printer, with an optional fault script
//   halvex-usb:///N                      printer N of the device scan (bus and port order)
// Plain text handling only: no PAPPL, no USB, so it is tested on its own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace halvex::server {

inline constexpr std::string_view kVirtualScheme = "halvex-virtual";
inline constexpr std::string_view kUsbScheme = "halvex-usb";
// The print file's document format on IPP.
inline constexpr const char* kPrnFormat = "application/vnd.halvex-prn";
// The IEEE 1284 device id of every printer of ours; the auto-add callback matches it.
inline constexpr const char* kDeviceId = "MFG:Halvex;MDL:Rotary UV;CMD:HALVEX-PRN;";
inline constexpr const char* kDriverName = "halvex_rotary";

struct DeviceUri {
  enum class Kind : uint8_t { Virtual, Usb };
  Kind Type = Kind::Virtual;
  int UsbIndex = 0;    // Usb
  std::string Faults;  // Virtual: the fault script, empty for none
};

// Reads a URI of one of the two schemes; none (with `error`) for anything else.
std::optional<DeviceUri> ParseDeviceUri(std::string_view uri, std::string* error);
std::string FormatDeviceUri(const DeviceUri& device);

// Percent-decoding of a URI's query value ("%2C" -> ","); none for a broken escape.
std::optional<std::string> PercentDecode(std::string_view text);
std::string PercentEncode(std::string_view text);

// True when `bytes` (the start of a document) begin with a print file header this printer can
// take: 720 x 1440 dpi, 2 bits per dot, print direction 0 or 1, print mode 1 to 12, 50 to 500 mm
// wide. The whole file is checked again when the job prints.
bool LooksLikePrintFile(std::span<const uint8_t> bytes);

}  // namespace halvex::server
