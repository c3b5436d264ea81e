// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the gadget tells the host about itself through FunctionFS: one vendor-specific interface
// (class 0xFF) with one bulk OUT endpoint, described for full, high and SuperSpeed, in the v2
// descriptor format that ep0 of a fresh FunctionFS mount takes as its first write, followed by
// the strings table as the second write.

#include <cstdint>
#include <string_view>
#include <vector>

namespace halvex {

// The endpoint address as the descriptor gives it. The UDC may renumber it (dummy_hcd hands out
// 0x02 for it), which is why the host looks the endpoint up instead of assuming this value.
inline constexpr uint8_t kGadgetBulkOutAddress = 0x01;

// Max packet sizes of a bulk endpoint at each speed (fixed by the USB standard for each speed).
inline constexpr uint16_t kFullSpeedBulkPacket = 64;
inline constexpr uint16_t kHighSpeedBulkPacket = 512;
inline constexpr uint16_t kSuperSpeedBulkPacket = 1024;

// The descriptors blob: v2 header (magic 3, length, flags for fs/hs/ss), the three counts, then
// per speed the interface descriptor, the endpoint descriptor and, for SuperSpeed, the endpoint
// companion. All numbers little-endian.
std::vector<uint8_t> FunctionDescriptors();

// The strings blob for language 0x0409 with one string, the interface's name (iInterface 1).
std::vector<uint8_t> FunctionStrings(std::string_view interfaceName);

}  // namespace halvex
