// SPDX-License-Identifier: Apache-2.0
#pragma once
// The printer's firmware as the host sees it: the status byte, the command frames, the band
// data. It knows nothing of how it is reached: it is fed setup packets, control data, bulk data
// and the time, so the same model runs inside the process (VirtualPrinter) and behind a real
// USB gadget. Not thread-safe: its transport serialises the calls.
//
// Status: 0x55 when idle; 0x50 from a pass command (0x02, 0x03, 0x38) until that band is
// printed. A handshake command (0x35, 0x05, 0x70, 0x74) shows 0x00 while its work runs and then
// its own value, kept until the next command; 0x87 answers 0x61 at once. Any other command
// clears a kept answer.
//
// Bands: the band size is the column count of the last 0x01 times 360 bytes. Bulk data fill the
// band in progress; a full band waits for its pass command. 0x05 and a reconnect throw away a
// band in progress; a complete band survives both. A pass command without a new band prints
// nothing: while a band prints it changes nothing, when idle it answers 0x50 to the next status
// read only, so the host's resend of an unanswered pass command never prints twice.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "link/protocol.h"
#include "sim/band_digest.h"

namespace halvex {

// The 8 bytes of a control request's setup stage, as on the wire.
struct SetupPacket {
  uint8_t RequestType = 0;
  uint8_t Request = 0;
  uint16_t Value = 0;
  uint16_t Index = 0;
  uint16_t Length = 0;
};

// Realistic defaults; see sim/README.md for how they were chosen. All times are from the moment
// the command arrives, or from the end of the band being printed if that is later.
struct FirmwareTimings {
  // A pass: acceleration, turnaround and lamp settling, plus the carriage's time per column.
  // 250 ms + 30 us x 10,000 columns = 550 ms; the widest band (58,504 columns) takes 2,005 ms.
  uint32_t PassOverheadMs = 250;
  uint32_t ColumnPrintUs = 30;
  uint32_t HomingMs = 1500;         // 0x35: carriage and table to their home positions
  uint32_t PrepareDataMs = 200;     // 0x05: the band memory made ready for new data
  uint32_t PrepareToPrintMs = 600;  // 0x70: head warm-up and the lamp's first light
  uint32_t SkipFeedMs = 700;        // 0x73: the table travel of a blank-skip feed
};

inline constexpr size_t kBandColumnBytes = 360;

struct CommandRecord {
  int64_t TimeUs = 0;
  std::array<uint8_t, 6> Frame{};
  uint8_t Length = 0;
  bool Lost = false;       // never reached the firmware (a fault of the transport)
  bool Malformed = false;  // not 0xFF first, or a length that its opcode does not have
  uint8_t Opcode() const { return Frame[1]; }
};

struct BandRecord {
  uint32_t Index = 0;  // order of completion, from 0
  uint32_t Columns = 0;
  uint64_t Bytes = 0;
  uint64_t Digest = 0;  // BandDigest of the band's bytes
  int64_t CompletedUs = 0;
  // Set when a pass command prints the band.
  uint8_t PassOpcode = 0;
  int64_t PrintStartUs = -1;
  int64_t PrintEndUs = -1;
  // Sum of the feed steps the table had moved when the band was printed.
  int64_t MediaPosition = 0;
  bool Printed() const { return PassOpcode != 0; }
};

// The job parameters the firmware holds, from the set-up commands.
struct FirmwareParameters {
  uint32_t ColumnCount = 0;  // 0x01
  uint8_t PassCount = 0;     // 0x39
  uint8_t ImageMode = 0;     // 0x60
  int32_t FeedStep = 0;      // 0x62, taken into use by 0x90
  int32_t ActiveFeedStep = 0;
  uint8_t AddWhiteTimes = 0;  // 0x71
  uint8_t UvLedInterval = 0;  // 0x78
  uint8_t FullChannelMask = 0;
  uint8_t PrintDirection = 0;  // 0x88
  uint32_t JobsBegun = 0;      // 0x35
  uint32_t JobsEnded = 0;      // 0xAA
};

struct FirmwareCounters {
  uint64_t PartialBandsDiscarded = 0;  // by 0x05 or a reconnect
  uint64_t BandsReplaced = 0;          // complete, never printed, overwritten by new data
  uint64_t StrayBulkBytes = 0;         // bulk data before any 0x01
  uint64_t RepeatedPassCommands = 0;   // pass commands that found no new band
  uint64_t MalformedCommands = 0;
  uint64_t UnknownOpcodes = 0;
};

// A band as a pass command prints it. `Bytes` is empty unless the sink asked for them and only
// valid during the call.
struct PrintedBand {
  const BandRecord& Record;
  std::span<const uint8_t> Bytes;
};
using BandSink = std::function<void(const PrintedBand&)>;

class FirmwareModel {
 public:
  explicit FirmwareModel(FirmwareTimings timings = {});

  // A request host to device with its data. False when the printer does not know the request
  // (the transport stalls it).
  bool ControlOut(const SetupPacket& setup, std::span<const uint8_t> data, int64_t nowUs);
  // A command that the transport lost: recorded as such, not acted on.
  void CommandLost(const SetupPacket& setup, std::span<const uint8_t> data, int64_t nowUs);
  // A request device to host: the byte to return, or nothing to stall.
  std::optional<uint8_t> ControlIn(const SetupPacket& setup, int64_t nowUs);
  // Bytes that arrived on the bulk OUT endpoint.
  void BulkOut(std::span<const uint8_t> data, int64_t nowUs);
  // The host closed and opened the device again.
  void HostReconnected(int64_t nowUs);

  // The status byte a read would return now, without reading it.
  uint8_t PeekStatus(int64_t nowUs) const;

  // Called on every printed band. With `withBytes` the model keeps the band in progress in one
  // reused buffer so the sink sees its bytes; without, memory does not grow with band size.
  void SetBandSink(BandSink sink, bool withBytes);

  const std::vector<CommandRecord>& Commands() const { return commands_; }
  const std::vector<BandRecord>& Bands() const { return bands_; }
  const FirmwareParameters& Parameters() const { return params_; }
  const FirmwareCounters& Counters() const { return counters_; }
  const FirmwareTimings& Timings() const { return timings_; }
  int64_t PrintTimeUs(uint32_t columns) const;

  static bool IsPassOpcode(uint8_t opcode) {
    return opcode == op::PassForward || opcode == op::PassReverse || opcode == op::PassOneWay;
  }
  // A well-formed pass command frame.
  static bool IsPassCommand(const SetupPacket& setup, std::span<const uint8_t> data);

 private:
  struct KeptAnswer {
    uint8_t Value;
    int64_t ReadyUs;  // 0x00 shows until then
  };

  void Record(std::span<const uint8_t> data, int64_t nowUs, bool lost, bool malformed);
  void Act(uint8_t opcode, std::span<const uint8_t> frame, int64_t nowUs);
  void Pass(uint8_t opcode, int64_t nowUs);
  void DiscardPartialBand();
  int64_t WorkStart(int64_t nowUs) const { return nowUs > printEndUs_ ? nowUs : printEndUs_; }

  FirmwareTimings timings_;
  FirmwareParameters params_;
  FirmwareCounters counters_;
  std::vector<CommandRecord> commands_;
  std::vector<BandRecord> bands_;

  std::optional<KeptAnswer> kept_;
  bool answerPassOnce_ = false;
  int64_t printEndUs_ = 0;
  int64_t skipFeedEndUs_ = 0;
  int64_t mediaPosition_ = 0;

  // The band in progress, and the complete band waiting for its pass command.
  bool receiving_ = false;
  uint64_t bandExpected_ = 0;
  uint64_t bandReceived_ = 0;
  BandDigest bandDigest_;
  uint32_t bandColumns_ = 0;
  std::optional<size_t> waitingBand_;  // index into bands_

  BandSink sink_;
  bool keepBytes_ = false;
  std::vector<uint8_t> bandBytes_;
};

}  // namespace halvex
