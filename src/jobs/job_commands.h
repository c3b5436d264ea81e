// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a front end gives the operator's Print and Nozzle Check and what it gets back: the
// operator's values, how a start went and how the job ended, and the refusals' messages. Plain
// values, so a front end needs none of the core's parts to name them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace halvex {

inline constexpr std::string_view kPrintBusyMessage =
    "There has one task not print finished, please close this program and restart to print "
    "again!";
inline constexpr std::string_view kNozzleCheckBusyMessage =
    "Wait please until the task is printed!";
inline constexpr std::string_view kConnectCableMessage = "Please connect the USB cable.";
inline constexpr std::string_view kOpenFileFirstMessage = "Please Open.prn file first.";
// Both values reach the printer as one byte, and AddWhiteTimes also counts hand-overs.
inline constexpr std::string_view kUvLedIntervalRangeMessage =
    "UV LED Interval must be a whole number from 0 to 255.";
inline constexpr std::string_view kAddWhiteTimesRangeMessage =
    "Add White Times must be a whole number from 0 to 255.";

// What the operator typed and chose for a print: the texts of the UV LED Interval and Add White
// Times edits and the FeatherType list's selected index (-1 when nothing is selected).
struct PrintRequest {
  std::string UvLedIntervalText{};
  std::string AddWhiteTimesText = "0";
  int FeatherTypeIndex = 0;
};

// The operator's UV LED Interval and Add White Times as numbers, and the message of the first of
// them outside 0 to 255: both reach the printer as one byte. Print refuses a job on that message.
struct OperatorNumbers {
  int32_t UvLedInterval = 0;
  int32_t AddWhiteTimes = 0;
  std::optional<std::string_view> RangeProblem;
};
OperatorNumbers ReadOperatorNumbers(const PrintRequest& request);

enum class StartResult : uint8_t {
  Started,
  Busy,       // a worker runs
  NoPrinter,  // no printer, or only a full-speed one
  NoFile,     // no accepted job file, or it cannot be opened any more
  BadValues,  // AddWhiteTimes or UvLedInterval outside 0 to 255, or a geometry that does not fit
};

// How the last print job ended.
enum class JobOutcome : uint8_t {
  None,            // no job has run yet
  Completed,       // the file and its tail bands were printed
  PrinterAborted,  // the printer asked the job to stop (status 0xF0)
  Refused,         // the file no longer passed its checks when the job started; nothing was sent
  Stopped,         // the operator stopped it
  NoAnswer,        // the printer's answers stopped changing for the link's answer limit
  ReadFailed,      // a band read came up short: the file lost rows after its checks
};

}  // namespace halvex
