// SPDX-License-Identifier: Apache-2.0
#include "gadget/ffs_descriptors.h"

#include <linux/usb/functionfs.h>

#include <array>

namespace halvex {
namespace {

void PutLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void SetLe32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutInterface(std::vector<uint8_t>& out) {
  const std::array<uint8_t, 9> d = {
      9,     // bLength
      0x04,  // INTERFACE
      0,     // bInterfaceNumber (FunctionFS maps it into the configuration)
      0,     // bAlternateSetting
      1,     // bNumEndpoints
      0xFF,  // vendor-specific class: the host's device table asks for it
      0,     // bInterfaceSubClass
      0,     // bInterfaceProtocol
      1,     // iInterface: the one string of FunctionStrings
  };
  out.insert(out.end(), d.begin(), d.end());
}

void PutBulkOut(std::vector<uint8_t>& out, uint16_t maxPacket) {
  out.push_back(7);     // bLength
  out.push_back(0x05);  // ENDPOINT
  out.push_back(kGadgetBulkOutAddress);
  out.push_back(0x02);  // bulk
  PutLe16(out, maxPacket);
  out.push_back(0);  // bInterval: unused for bulk OUT at these speeds
}

void PutSuperSpeedCompanion(std::vector<uint8_t>& out) {
  out.push_back(6);     // bLength
  out.push_back(0x30);  // SS_ENDPOINT_COMP
  // bMaxBurst 15: the host may send 16 packets before the device answers; the most a bulk
  // endpoint can declare, and what keeps a SuperSpeed link from idling between packets.
  out.push_back(15);
  out.push_back(0);  // bmAttributes: no streams
  PutLe16(out, 0);   // wBytesPerInterval: periodic endpoints only
}

}  // namespace

std::vector<uint8_t> FunctionDescriptors() {
  std::vector<uint8_t> out;
  PutLe32(out, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
  PutLe32(out, 0);  // length, set below
  PutLe32(out, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC | FUNCTIONFS_HAS_SS_DESC);
  PutLe32(out, 2);  // full speed: interface, endpoint
  PutLe32(out, 2);  // high speed: interface, endpoint
  PutLe32(out, 3);  // SuperSpeed: interface, endpoint, companion
  PutInterface(out);
  PutBulkOut(out, kFullSpeedBulkPacket);
  PutInterface(out);
  PutBulkOut(out, kHighSpeedBulkPacket);
  PutInterface(out);
  PutBulkOut(out, kSuperSpeedBulkPacket);
  PutSuperSpeedCompanion(out);
  SetLe32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

std::vector<uint8_t> FunctionStrings(std::string_view interfaceName) {
  std::vector<uint8_t> out;
  PutLe32(out, FUNCTIONFS_STRINGS_MAGIC);
  PutLe32(out, 0);  // length, set below
  PutLe32(out, 1);  // str_count
  PutLe32(out, 1);  // lang_count
  PutLe16(out, 0x0409);
  out.insert(out.end(), interfaceName.begin(), interfaceName.end());
  out.push_back(0);
  SetLe32(out, 4, static_cast<uint32_t>(out.size()));
  return out;
}

}  // namespace halvex
