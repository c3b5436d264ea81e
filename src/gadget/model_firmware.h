// SPDX-License-Identifier: Apache-2.0
#pragma once
// The printer's firmware model (sim/firmware_model.h) served over the gadget, with the faults of
// a fault script applied as the in-process virtual printer applies them, so one model answers
// both transports. Where the real wire cannot do what the in-process port does, the gadget does
// the nearest thing a device can do:
//   ctrl-timeout    the command's data stage is left untaken until the host has given it up:
//                   the host sees its timeout, the firmware never sees the frame (in process
//                   the model acts on it).
//   bulk-fail       the bulk endpoint is halted at the chunk: the host's transfer fails at once
//                   (a STALL) after the chunk's first packet.
//   bulk-timeout    the gadget stops reading at the chunk (the host's transfer times out after
//                   its first packet).
//   status-fail     the status request is refused (STALL), as in process.
//   not-ready, no-pass-answer, abort: exactly as in process.
//   bulk-zero, reopen-fail: a device cannot make an OUT transfer complete empty, nor see the
//                   host's reopen; scripts with them are refused (CheckGadgetFaults).
// A halted or stopped chunk is released by the host's next 0x05, the resynchronisation the link
// sends before every resend of a band (or, with a host that never sends it, after 10 s).
//
// Chunks are the host's 2 MiB bulk transfers. The device sees only a byte stream, so a chunk
// is counted where it starts in the band (every 2 MiB from the band's first byte), when its
// first packet arrives: each chunk is read first as one packet, and the fault decided then.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/clock.h"
#include "gadget/gadget_firmware.h"
#include "sim/fault_script.h"
#include "sim/firmware_model.h"

namespace halvex {

// Bytes of one host bulk transfer of a band (the link's chunk size).
inline constexpr uint64_t kHostChunkBytes = 2'097'152;
// The first read of every chunk: one packet at any speed (a SuperSpeed packet is 1,024 bytes;
// at high speed the same read takes two packets).
inline constexpr uint64_t kChunkProbeBytes = 1024;

// A message naming the first fault kind of `script` that a USB device cannot produce, or
// nothing when every kind can be served.
std::optional<std::string> CheckGadgetFaults(const FaultScript& script);

class ModelFirmware final : public GadgetFirmware {
 public:
  ModelFirmware(Clock& clock, FirmwareTimings timings, FaultScript faults);

  bool TakeCommand(uint16_t length) override;
  void OnCommand(std::span<const uint8_t> frame) override;
  StatusAnswer OnStatusRead() override;
  void OnOtherRequest() override {}
  BulkPlan PlanBulk() override;
  void OnBulkData(std::span<const uint8_t> data) override;
  bool BulkInProgress() const override { return offset_ > 0; }
  void OnLinkChange(bool enabled) override;

  const FirmwareModel& Model() const { return model_; }
  const FaultInjector& Faults() const { return faults_; }
  // Bands printed, and one digest over their digests in print order: equal for two runs that
  // laid down the same bands.
  uint64_t PrintedBands() const { return printedBands_; }
  uint64_t PrintedDigest() const { return printedDigest_.Value(); }

 private:
  enum class Hold : uint8_t { None, Stall, Stop };

  void SyncDiscards();
  void ReleaseHold();

  Clock& clock_;
  FirmwareModel model_;
  FaultInjector faults_;
  uint64_t busyReadsLeft_ = 0;
  bool aborting_ = false;

  uint64_t epoch_ = 0;
  uint64_t discardsSeen_ = 0;
  uint64_t offset_ = 0;     // bytes of the band in progress received
  uint64_t bandBytes_ = 0;  // its size, fixed by its first byte
  bool chunkCounted_ = false;
  Hold hold_ = Hold::None;
  int64_t holdSinceUs_ = 0;
  uint64_t printedBands_ = 0;
  BandDigest printedDigest_;  // of the printed bands' digests, in order
};

}  // namespace halvex
