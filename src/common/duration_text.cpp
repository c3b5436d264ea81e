// SPDX-License-Identifier: Apache-2.0
#include "common/duration_text.h"

#include <algorithm>
#include <cstdio>

namespace halvex {

// Clamps a negative length to zero, then splits it by division and remainder: 3725 gives 1:02:05,
// while 59 gives 0:59.
std::string DurationText(int64_t seconds) {
  const long long s = std::max<int64_t>(seconds, 0);
  char text[48];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

}  // namespace halvex
