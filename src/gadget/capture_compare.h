// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the printer received, read back from a usbmon capture (classic pcap, link type 220, the
// format sim/usbmon_capture.h writes), so that a run through the real USB stack can be compared
// with the in-process virtual printer's run of the same job. Compared: every command frame with
// its completion status, in order, and the bulk data between two commands as one run (its bytes
// as the device took them, their digest, the chunks that failed). Not compared: timestamps, bus
// and device numbers, the bulk endpoint's number (the UDC may renumber it), how a run was
// chunked, and the status reads, whose count follows the printer's timing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvex {

struct WireEvent {
  enum class Kind : uint8_t { Command, BulkRun };
  Kind What = Kind::Command;
  std::vector<uint8_t> Frame;  // Command: the data stage
  int32_t Status = 0;          // Command: completion status
  uint64_t Bytes = 0;          // BulkRun: bytes taken
  uint64_t Digest = 0;         // BulkRun: BandDigest of those bytes, in order
  uint32_t FailedChunks = 0;   // BulkRun: transfers that did not complete
};

struct WireSummary {
  std::vector<WireEvent> Events;
  uint64_t StatusReads = 0;
  uint64_t Commands = 0;
  uint64_t BulkBytes = 0;
  // Time the bulk transfers took, submit to completion, by the capture's clock (captures only):
  // with BulkBytes, the throughput the link reached.
  int64_t BulkMicros = 0;
};

// Reads `path`: a usbmon capture, or a summary that WriteWireSummary wrote. Fails with a
// message for any other file, a capture cut short, or one whose payloads were cut by a snap
// length (its bytes cannot be compared).
std::optional<WireSummary> ReadWireSummary(const std::filesystem::path& path, std::string* error);

// The summary as text, one event a line: far smaller than the capture it was read from, so a
// reference run's summary can travel where its capture would not fit (the test guest).
//   halvex-wire 1
//   status-reads N
//   C <frame bytes in hex, no blanks> <status>
//   B <bytes> <digest, 16 hex digits> <failed transfers>
std::string WriteWireSummary(const WireSummary& summary);

// The first difference between two summaries, in words, or nothing when they agree.
std::optional<std::string> CompareWire(const WireSummary& expected, const WireSummary& actual);

}  // namespace halvex
