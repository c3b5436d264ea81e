// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator's values of the window as vendor job attributes, with their ranges: FeatherType
// (0 Sharp edges, 1 Smooth, 2 Gaussian Smooth), UV LED Interval and Add White Times (one byte
// each on the wire).

#include <cstdlib>
#include <optional>
#include <string_view>

namespace halvex::server {

struct JobValue {
  const char* Name;
  int Low;
  int High;
};

inline constexpr JobValue kFeatherType{"halvex-feather-type", 0, 2};
inline constexpr JobValue kUvLedInterval{"halvex-uv-led-interval", 0, 255};
inline constexpr JobValue kAddWhiteTimes{"halvex-add-white-times", 0, 255};
inline constexpr JobValue kJobValues[] = {kFeatherType, kUvLedInterval, kAddWhiteTimes};

inline constexpr std::string_view kFeatherTypeRangeMessage = "FeatherType must be 0, 1 or 2.";

// The whole-number value of `text`, none when it is not one.
inline std::optional<long> WholeNumber(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (*end != '\0') return std::nullopt;
  return n;
}

}  // namespace halvex::server
