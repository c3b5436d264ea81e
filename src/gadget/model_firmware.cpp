// SPDX-License-Identifier: Apache-2.0
#include "gadget/model_firmware.h"

#include <algorithm>

namespace halvex {
namespace {

// A host that never resynchronises still gets its endpoint back after this long.
constexpr int64_t kHoldReleaseUs = 10'000'000;

SetupPacket CommandSetup(size_t length) {
  return SetupPacket{kCommandRequestType, kCommandRequest, 0, 0, static_cast<uint16_t>(length)};
}

constexpr SetupPacket kStatusSetup{kStatusRequestType, kStatusRequest, 0, 0, 1};

}  // namespace

std::optional<std::string> CheckGadgetFaults(const FaultScript& script) {
  for (const FaultItem& item : script.Items()) {
    if (item.Kind == FaultKind::BulkZero) {
      return std::string(
          "bulk-zero cannot be served over USB: a device cannot complete a bulk OUT transfer "
          "without taking its data (use it with the virtual printer)");
    }
    if (item.Kind == FaultKind::ReopenFail) {
      return std::string(
          "reopen-fail cannot be served over USB: the device does not see the host reopen it "
          "(unplug the gadget instead, or use the virtual printer)");
    }
  }
  if (script.SilentFrom()) {
    return std::string(
        "silent is not served over USB yet: the gadget's status answers do not freeze (use it "
        "with the virtual printer)");
  }
  return std::nullopt;
}

ModelFirmware::ModelFirmware(Clock& clock, FirmwareTimings timings, FaultScript faults)
    : clock_(clock), model_(timings), faults_(std::move(faults)) {
  model_.SetBandSink(
      [this](const PrintedBand& band) {
        ++printedBands_;
        const uint64_t digest = band.Record.Digest;
        printedDigest_.Add(std::span(reinterpret_cast<const uint8_t*>(&digest), sizeof digest));
      },
      /*withBytes=*/false);
}

bool ModelFirmware::TakeCommand(uint16_t length) {
  if (faults_.Take({FaultKind::CtrlTimeout}, faults_.Count(FaultEvent::Command))) {
    // Its frame never arrives; the record keeps its length only.
    model_.CommandLost(CommandSetup(length), {}, clock_.NowUs());
    return false;
  }
  return true;
}

void ModelFirmware::OnCommand(std::span<const uint8_t> frame) {
  const int64_t now = clock_.NowUs();
  const SetupPacket setup = CommandSetup(frame.size());
  bool lost = false;
  // The same order as the in-process printer: the pass command's own count, its loss, then a
  // busy stretch that starts with it.
  if (FirmwareModel::IsPassCommand(setup, frame)) {
    const uint64_t n = faults_.Count(FaultEvent::PassCommand);
    if (faults_.Take({FaultKind::NoPassAnswer}, n)) lost = true;
    if (const std::optional<FaultItem> busy = faults_.StartingAt(FaultKind::NotReady, n)) {
      busyReadsLeft_ = busy->Count;
      faults_.NoteFired(FaultKind::NotReady);
    }
  }
  if (lost) {
    model_.CommandLost(setup, frame, now);
  } else {
    model_.ControlOut(setup, frame, now);
  }
  SyncDiscards();
  if (!lost && frame.size() == 2 && frame[0] == 0xFF && frame[1] == 0x05) ReleaseHold();
}

StatusAnswer ModelFirmware::OnStatusRead() {
  const int64_t now = clock_.NowUs();
  std::optional<uint8_t> answer;
  if (!faults_.Take({FaultKind::StatusFail}, faults_.Count(FaultEvent::StatusRead))) {
    answer = model_.ControlIn(kStatusSetup, now);
  }
  if (answer && busyReadsLeft_ > 0) {
    --busyReadsLeft_;
    answer = kPassAccepted;
  }
  if (answer && *answer == kPrinterReady) {
    const uint64_t n = faults_.Count(FaultEvent::ReadyAnswer);
    if (aborting_ || faults_.Take({FaultKind::Abort}, n)) {
      aborting_ = true;
      answer = kPrinterAbort;
    }
  }
  if (!answer) return {StatusAnswer::Kind::Stall, 0};
  return {StatusAnswer::Kind::Byte, *answer};
}

BulkPlan ModelFirmware::PlanBulk() {
  SyncDiscards();
  if (hold_ != Hold::None && clock_.NowUs() - holdSinceUs_ >= kHoldReleaseUs) ReleaseHold();
  if (hold_ != Hold::None) return {epoch_, 0, hold_ == Hold::Stall};
  const uint64_t columns = model_.Parameters().ColumnCount;
  // Data before any column count would be stray: leave it with the host.
  if (offset_ == 0 && columns == 0) return {epoch_, 0, false};
  const uint64_t size = offset_ == 0 ? columns * kBandColumnBytes : bandBytes_;
  if (!chunkCounted_) return {epoch_, std::min(kChunkProbeBytes, size - offset_), false};
  const uint64_t chunkEnd = (offset_ / kHostChunkBytes + 1) * kHostChunkBytes;
  return {epoch_, std::min(size, chunkEnd) - offset_, false};
}

void ModelFirmware::OnBulkData(std::span<const uint8_t> data) {
  if (data.empty()) return;
  const int64_t now = clock_.NowUs();
  if (offset_ == 0) bandBytes_ = uint64_t{model_.Parameters().ColumnCount} * kBandColumnBytes;
  if (!chunkCounted_) {
    chunkCounted_ = true;
    const std::optional<FaultKind> fault = faults_.Take(
        {FaultKind::BulkFail, FaultKind::BulkTimeout}, faults_.Count(FaultEvent::BulkChunk));
    if (fault) {
      // The chunk is not taken: its first packet is dropped and the host's transfer fails
      // (halt) or runs into its time limit (no more reads).
      hold_ = *fault == FaultKind::BulkFail ? Hold::Stall : Hold::Stop;
      holdSinceUs_ = now;
      return;
    }
  }
  model_.BulkOut(data, now);
  offset_ += data.size();
  if (offset_ >= bandBytes_) {
    offset_ = 0;
    chunkCounted_ = false;
  } else if (offset_ % kHostChunkBytes == 0) {
    chunkCounted_ = false;
  }
}

void ModelFirmware::OnLinkChange(bool enabled) {
  // Off the bus and back: the host has to open the device afresh, which throws away a band in
  // progress as a reopen does in process.
  if (!enabled) {
    model_.HostReconnected(clock_.NowUs());
    SyncDiscards();
    ReleaseHold();
  }
}

void ModelFirmware::SyncDiscards() {
  const uint64_t discards = model_.Counters().PartialBandsDiscarded;
  if (discards == discardsSeen_) return;
  discardsSeen_ = discards;
  offset_ = 0;
  chunkCounted_ = false;
  ++epoch_;  // reads queued for the thrown-away band must not take the resend's bytes
}

void ModelFirmware::ReleaseHold() {
  if (hold_ == Hold::None) return;
  hold_ = Hold::None;
  // The resend starts the band afresh; its first chunk is a new transfer of the host.
  if (offset_ % kHostChunkBytes == 0) chunkCounted_ = false;
  ++epoch_;
}

}  // namespace halvex
