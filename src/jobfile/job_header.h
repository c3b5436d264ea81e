// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading and judging a print file's header: ReadJobHeader fills the job record from the file,
// CheckJobLimits says whether this machine can print it, FormatJobSummary gives the five texts
// the operator sees for an opened file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/operator_panel.h"
#include "jobfile/job_file.h"
#include "jobfile/print_job.h"
#include "jobfile/prn_header.h"

namespace halvex {

// Shown (through the operator panel) when the file's resolution gives no pass count.
inline constexpr std::string_view kResolutionMessage = "请选择正确图象模式!\n";

inline constexpr std::string_view kTooWideMessage =
    "Image and paper width can not be more than 500mm, Please check paper size setting and "
    "regenerate the prn file for printing";
inline constexpr std::string_view kTooNarrowMessage =
    "Paper width can not be less than 50mm, Please check paper size setting and regenerate the "
    "prn file for printing";
inline constexpr std::string_view kNot8PassMessage = "Rotory print only supply 8PASS";

inline constexpr uint32_t kMaxPaperWidthMm = 500;
inline constexpr uint32_t kMinPaperWidthMm = 50;
// The head lays its eight nozzle rows 904 columns apart in all; every band sends that many more.
inline constexpr uint32_t kHeadSpanColumns = 904;

// The height text of a file without a pass count.
inline constexpr std::string_view kNoHeightText = "-";

struct JobSummary {
  std::string PassText;
  std::string HeightText;
  std::string WidthText;
  std::string DirectionText;
  std::string ModeText;

  bool operator==(const JobSummary&) const = default;
};

// The name the operator sees for an ImageMode, "" outside 1 to 12.
std::string_view ImageModeName(uint8_t mode);

class JobHeaderReader {
 public:
  JobHeaderReader(JobFile& file, PrintJob& job, OperatorPanel& panel);

  // Reads the header from byte 0 of the open job file and rewrites the header fields of the job,
  // TransferColumns and RowsRemaining, and PixelColumns and PassCount where the header gives
  // them. Shows the resolution message when the resolution gives no pass count.
  void ReadJobHeader();

  // The rejection message for the job last read, or none when it can be printed.
  std::optional<std::string> CheckJobLimits() const;

  JobSummary FormatJobSummary() const;

 private:
  JobFile& file_;
  PrintJob& job_;
  OperatorPanel& panel_;
  // What the last ReadJobHeader found, for the checks that the job record cannot answer.
  size_t headerBytesRead_ = 0;
  uint64_t fileSize_ = 0;
};

}  // namespace halvex
