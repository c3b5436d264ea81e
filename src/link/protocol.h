// SPDX-License-Identifier: Apache-2.0
#pragma once
// The printer's protocol, by name: the command opcodes, the status values, the two class
// requests, the frame lengths, and the time limits and pauses that set its pace. The link, the
// job sequences, the firmware model, the gadget and the USB probe all speak it from here, so a
// byte of the protocol is written once.

#include <cstddef>
#include <cstdint>

#include "link/usb_port.h"

namespace halvex {

// The vendor id every printer's controller board reports (its USB controller's maker).
inline constexpr uint16_t kPrinterVendorId = 0x04B4;

// Every command frame starts with this byte; the opcode follows.
inline constexpr uint8_t kFrameStart = 0xFF;

// A frame is sent as 2 bytes (opcode only), 3 (one parameter byte) or 6 (a 32-bit parameter,
// least significant byte first). No other length exists.
inline constexpr uint8_t kOpcodeFrameLength = 2;
inline constexpr uint8_t kByteFrameLength = 3;
inline constexpr uint8_t kWordFrameLength = 6;

// The opcodes the host sends. Four commands are answered by their own value (PrepareData,
// BeginJob, PrepareToPrint, SkipFeedWait); the pass commands by kPassAccepted; ResumeLink by
// kLinkResumed.
namespace op {
enum Opcode : uint8_t {
  SetColumnCount = 0x01,      // word: the band's transfer columns
  PassForward = 0x02,         // a bidirectional band laid out forward
  PassReverse = 0x03,         // a bidirectional band laid out in reverse
  PrepareData = 0x05,         // band data may follow once it is answered
  BeginJob = 0x35,            // first command of a job or nozzle check
  PassOneWay = 0x38,          // after every band of a unidirectional job
  SetPassCount = 0x39,        // byte: the pass count (nozzle check)
  SetImageMode = 0x60,        // byte: the image mode
  SetFeedStep = 0x62,         // word: the feed step (signed); ApplyFeedStep follows
  PrepareToPrint = 0x70,      // head warm-up and the lamp's first light
  SetAddWhiteTimes = 0x71,    // byte
  SkipFeed = 0x73,            // a blank-skip feed; SkipFeedWait follows
  SkipFeedWait = 0x74,        // answered when the blank-skip feed is over
  SetUvLedInterval = 0x78,    // byte
  SetFullChannelMask = 0x80,  // byte: 0 or 1
  ResumeLink = 0x87,          // after a reopen, the printer not ready
  SetPrintDirection = 0x88,   // byte
  JobSetup89 = 0x89,          // right after SetPrintDirection
  ApplyFeedStep = 0x90,       // 100 ms after every SetFeedStep
  JobSetupA0 = 0xA0,          // byte: 1
  JobSetupA1 = 0xA1,          // right after JobSetupA0
  EndJob = 0xAA,              // last command of a job or nozzle check
};
}  // namespace op

// Status values. The answers of PrepareData, BeginJob, PrepareToPrint and SkipFeedWait are their
// opcodes; these are the others.
inline constexpr uint8_t kNoStatus = 0x00;  // nothing read yet, or the status drained
inline constexpr uint8_t kDataPrepared = op::PrepareData;
inline constexpr uint8_t kPassAccepted = 0x50;  // "P": a pass command taken
inline constexpr uint8_t kPrinterReady = 0x55;  // "U": ready for the next band
inline constexpr uint8_t kLinkResumed = 0x61;   // "a": the answer to ResumeLink
inline constexpr uint8_t kPrinterAbort = 0xF0;  // the printer asks the job to stop

// The two class requests, recipient interface, wValue 0, wIndex 0.
inline constexpr uint8_t kCommandRequestType = 0x21;  // host to device, class, interface
inline constexpr uint8_t kCommandRequest = 0x01;
inline constexpr uint8_t kStatusRequestType = 0xA1;  // device to host, class, interface
inline constexpr uint8_t kStatusRequest = 0x81;
inline constexpr ControlRequest kCommandRequestFields{kCommandRequestType, kCommandRequest, 0, 0};
inline constexpr ControlRequest kStatusRequestFields{kStatusRequestType, kStatusRequest, 0, 0};

// Time limits and pauses, in milliseconds. The pauses set the protocol's pace and are part of
// it: the printer expects them.
inline constexpr uint32_t kCommandTimeoutMs = 1500;      // a command's transfer
inline constexpr uint32_t kCommandHoldMs = 100;          // after every command, completed or not
inline constexpr uint32_t kStatusPauseMs = 50;           // before every status read
inline constexpr uint32_t kStatusTimeoutMs = 10000;      // a status read
inline constexpr uint32_t kFeedStepPauseMs = 100;        // between SetFeedStep and ApplyFeedStep
inline constexpr uint32_t kBulkChunkTimeoutMs = 1500;    // each bulk chunk
inline constexpr uint32_t kReadyPollMs = 1;              // between ready polls
inline constexpr uint32_t kReadyPollLimit = 50;          // polls after the first read, then resume
inline constexpr uint32_t kPrepareDataPollMs = 300;      // polls for PrepareData in the recovery
inline constexpr uint32_t kHandshakePollMs = 300;        // polls of the job's handshakes
inline constexpr uint32_t kSkipFeedPollMs = 10;          // polls for SkipFeedWait
inline constexpr uint32_t kAfterPrepareToPrintMs = 100;  // settling after PrepareToPrint

// Band data go by bulk transfer in chunks of at most this size.
inline constexpr size_t kBulkChunkBytes = 2'097'152;  // 2 MiB

}  // namespace halvex
