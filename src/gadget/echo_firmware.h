// SPDX-License-Identifier: Apache-2.0
#pragma once
// A bare firmware for measuring the USB path itself, without the printer's timing: the status
// after a command is the sum of the command's bytes (so 2-, 3- and 6-byte frames are seen to
// arrive whole), and command 0xE0 with a 32-bit count announces that many bytes of a known
// pattern on the bulk endpoint; the status is then 0x50 until they have all arrived, and then
// 0x55 when every byte matched, 0xEE when one did not.

#include <cstdint>
#include <span>

#include "gadget/gadget_firmware.h"

namespace halvex {

inline constexpr uint8_t kEchoExpectOpcode = 0xE0;
inline constexpr uint8_t kEchoBusy = 0x50;
inline constexpr uint8_t kEchoIntact = 0x55;
inline constexpr uint8_t kEchoCorrupt = 0xEE;

// Word k of the pattern; byte i of the stream is byte i % 8 (little-endian) of word i / 8. A
// shifted, repeated or dropped block of any length shows as a mismatch.
inline uint64_t EchoPatternWord(uint64_t k) {
  return (k + 1) * 0x9E3779B97F4A7C15ull;
}
inline uint8_t EchoPatternByte(uint64_t i) {
  return static_cast<uint8_t>(EchoPatternWord(i / 8) >> (8 * (i % 8)));
}
// Fills `out` with the pattern bytes from stream offset `offset` on.
void FillEchoPattern(std::span<uint8_t> out, uint64_t offset);

class EchoFirmware final : public GadgetFirmware {
 public:
  bool TakeCommand(uint16_t) override { return true; }
  void OnCommand(std::span<const uint8_t> frame) override;
  StatusAnswer OnStatusRead() override;
  BulkPlan PlanBulk() override;
  void OnBulkData(std::span<const uint8_t> data) override;
  bool BulkInProgress() const override { return received_ > 0 && received_ < expected_; }
  // Off the bus, an unfinished stream is over: nothing is read until the next announcement.
  void OnLinkChange(bool enabled) override;

  uint64_t Received() const { return received_; }
  bool Intact() const { return intact_; }

 private:
  uint8_t status_ = kEchoIntact;
  uint64_t expected_ = 0;
  uint64_t received_ = 0;
  bool intact_ = true;
  uint64_t epoch_ = 0;
};

}  // namespace halvex
