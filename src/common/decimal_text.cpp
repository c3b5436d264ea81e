// SPDX-License-Identifier: Apache-2.0
#include "common/decimal_text.h"

#include <algorithm>
#include <limits>

namespace halvex {

int32_t ParseLeadingInteger(std::string_view text) {
  size_t i = 0;
  auto isBlank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && isBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  int64_t value = 0;
  // Saturating one past the limit keeps the sum in range however many digits follow.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), kMax + 1);
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp(value, kMin, kMax));
}

}  // namespace halvex
