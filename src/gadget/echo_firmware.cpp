// SPDX-License-Identifier: Apache-2.0
#include "gadget/echo_firmware.h"

#include <cstring>

namespace halvex {

// Makes and checks the byte pattern that measures the bulk path. OnCommand announces a stream,
// PlanBulk tells the caller how many bytes are still wanted, and OnBulkData compares them in
// order, with received_ as the stream position. OnStatusRead gives the verdict once expected_
// bytes are in.
void FillEchoPattern(std::span<uint8_t> out, uint64_t offset) {
  size_t i = 0;
  while (i < out.size() && (offset + i) % 8 != 0) {
    out[i] = EchoPatternByte(offset + i);
    ++i;
  }
  for (; i + 8 <= out.size(); i += 8) {
    const uint64_t w = EchoPatternWord((offset + i) / 8);
    std::memcpy(out.data() + i, &w, 8);  // x86: little-endian, as the pattern is defined
  }
  for (; i < out.size(); ++i) out[i] = EchoPatternByte(offset + i);
}

void EchoFirmware::OnCommand(std::span<const uint8_t> frame) {
  if (frame.size() == 6 && frame[1] == kEchoExpectOpcode) {
    expected_ = uint64_t{frame[2]} | uint64_t{frame[3]} << 8 | uint64_t{frame[4]} << 16 |
                uint64_t{frame[5]} << 24;
    received_ = 0;
    intact_ = true;
    ++epoch_;  // drop whatever a previous, unfinished stream left queued
    // A count of 0 has no stream to wait for, so the status is final at once.
    status_ = expected_ > 0 ? kEchoBusy : kEchoIntact;
    return;
  }
  uint8_t sum = 0;
  for (uint8_t b : frame) sum = static_cast<uint8_t>(sum + b);
  status_ = sum;
}

StatusAnswer EchoFirmware::OnStatusRead() {
  if (expected_ > 0 && received_ >= expected_) {
    status_ = intact_ ? kEchoIntact : kEchoCorrupt;
    // Closes the stream, so later status reads repeat the verdict.
    expected_ = 0;
  }
  return {StatusAnswer::Kind::Byte, status_};
}

void EchoFirmware::OnLinkChange(bool enabled) {
  if (enabled) return;
  expected_ = received_ = 0;
  ++epoch_;
  status_ = kEchoIntact;
}

BulkPlan EchoFirmware::PlanBulk() {
  // After the verdict expected_ is 0 while received_ keeps its count; without the test the
  // unsigned difference would wrap.
  return {epoch_, expected_ > received_ ? expected_ - received_ : 0, false};
}

void EchoFirmware::OnBulkData(std::span<const uint8_t> data) {
  size_t i = 0;
  // With received_ at 5, three single bytes lead to position 8, where whole words can be compared.
  while (i < data.size() && (received_ + i) % 8 != 0) {
    intact_ = intact_ && data[i] == EchoPatternByte(received_ + i);
    ++i;
  }
  for (; i + 8 <= data.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    intact_ = intact_ && w == EchoPatternWord((received_ + i) / 8);
  }
  for (; i < data.size(); ++i) intact_ = intact_ && data[i] == EchoPatternByte(received_ + i);
  received_ += data.size();
}

}  // namespace halvex
