// SPDX-License-Identifier: Apache-2.0
#include "server/device_uri.h"

#include <charconv>

#include "jobfile/job_header.h"
#include "jobfile/prn_header.h"

namespace halvex::server {

namespace {

// Converts between device URIs and the DeviceUri record, and checks whether the first bytes of a
// document are a usable print file header. Parsing tries the virtual scheme, then the USB one, and
// reports anything else through the optional error text. The query value of a virtual printer
// passes through the percent coding in both directions, so a script that is formatted into a URI
// parses back to the same text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "scheme://host/path?query" -> the part after "scheme://", when the scheme is `scheme`.
std::optional<std::string_view> AfterScheme(std::string_view uri, std::string_view scheme) {
  // The length test comes first, so both substr calls stay inside the text. The comparison is
  // case-sensitive.
  if (uri.size() < scheme.size() + 3 || uri.substr(0, scheme.size()) != scheme ||
      uri.substr(scheme.size(), 3) != "://")
    return std::nullopt;
  return uri.substr(scheme.size() + 3);
}

}  // namespace

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      // A plus sign stands for a space, as in form-encoded queries. PercentEncode writes a real
      // plus as %2B and a space as %20, so neither is confused on the way back.
      out.push_back(text[i] == '+' ? ' ' : text[i]);
      continue;
    }
    // Both digits must be present: "%2C" at the end passes, while "%2" is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Going through unsigned char keeps bytes from 0x80 up positive, so the shift below gives an
    // index of 0 to 15 into kHex.
    const auto u = static_cast<unsigned char>(c);
    // The characters "&", "=", "%" and "+" are not in this set, so an encoded script cannot split
    // the query or be read as an escape.
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                       u == '-' || u == '_' || u == '.' || u == '~' || u == '@' || u == ',' ||
                       u == ':';
    if (plain) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    }
  }
  return out;
}

std::optional<DeviceUri> ParseDeviceUri(std::string_view uri, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<DeviceUri> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  if (auto rest = AfterScheme(uri, kVirtualScheme)) {
    DeviceUri device;
    device.Type = DeviceUri::Kind::Virtual;
    // Host and path of a virtual URI are ignored; only the query matters, and without one the
    // fault script stays empty.
    const size_t query = rest->find('?');
    if (query == std::string_view::npos) return device;
    std::string_view params = rest->substr(query + 1);
    // Each turn cuts one pair off the front. A trailing "&" ends the loop quietly, but an empty
    // pair in the middle has an empty key and is refused. If "faults" is repeated, the last value
    // stays.
    while (!params.empty()) {
      const size_t amp = params.find('&');
      const std::string_view pair = params.substr(0, amp);
      params = amp == std::string_view::npos ? std::string_view() : params.substr(amp + 1);
      // Only the first "=" separates key and value, so "faults=a=b" gives the value "a=b".
      const size_t eq = pair.find('=');
      const std::string_view key = pair.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
      if (key != "faults")
        return fail("unknown option '" + std::string(key) + "' in " + std::string(uri));
      auto decoded = PercentDecode(value);
      if (!decoded) return fail("broken %-escape in " + std::string(uri));
      device.Faults = std::move(*decoded);
    }
    return device;
  }
  if (auto rest = AfterScheme(uri, kUsbScheme)) {
    // Host part empty: "halvex-usb:///N".
    if (rest->empty() || rest->front() != '/')
      return fail("no printer number in " + std::string(uri));
    const std::string_view number = rest->substr(1);
    int index = -1;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
    // The number must use up the whole rest of the URI: "3" is accepted, while an empty text,
    // "3x", "-1" and "256" are refused.
    if (ec != std::errc() || end != number.data() + number.size() || index < 0 || index > 255)
      return fail("bad printer number in " + std::string(uri));
    DeviceUri device;
    device.Type = DeviceUri::Kind::Usb;
    device.UsbIndex = index;
    return device;
  }
  return fail("not a device of this server: " + std::string(uri));
}

std::string FormatDeviceUri(const DeviceUri& device) {
  if (device.Type == DeviceUri::Kind::Usb)
    return std::string(kUsbScheme) + ":///" + std::to_string(device.UsbIndex);
  std::string uri = std::string(kVirtualScheme) + ":///";
  if (!device.Faults.empty()) uri += "?faults=" + PercentEncode(device.Faults);
  return uri;
}

bool LooksLikePrintFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < kPrnHeaderBytes) return false;
  const PrnHeader h = ParsePrnHeader(bytes.first<kPrnHeaderBytes>());
  if (h.XResolution != 720 || h.YResolution != 1440 || h.BitsPerPixel != 2) return false;
  // An empty mode name marks an image mode the program does not know.
  if (h.PrintDirection > 1 || ImageModeName(h.ImageMode).empty()) return false;
  // Four dots per byte at 720 dpi, as the file checks count the width.
  const double widthMm = static_cast<double>(static_cast<uint64_t>(h.RowBytes) * 4) * 25.4 / 720.0;
  const auto whole = static_cast<uint64_t>(widthMm);
  // The width is cut to whole millimetres before the comparison. With limits of 50 and 500, 355
  // row bytes are 1420 dots or 50.09 mm and pass, 354 give 49.95 mm and fail, and 500.9 mm still
  // passes.
  return whole >= kMinPaperWidthMm && whole <= kMaxPaperWidthMm;
}

}  // namespace halvex::server
