// SPDX-License-Identifier: Apache-2.0
#pragma once
// The integer of a text typed by the operator or read from the settings file: leading blanks
// skipped, an optional sign, decimal digits up to the first other character. Text without digits
// gives 0; a number past the 32-bit range reads as the nearest limit.

#include <cstdint>
#include <string_view>

namespace halvex {

int32_t ParseLeadingInteger(std::string_view text);

}  // namespace halvex
