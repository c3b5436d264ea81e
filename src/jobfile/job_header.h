// SPDX-License-Identifier: Apache-2.0
#pragma once
// Reading and judging a print file's header: ReadJobHeader gives the header part of a job plan,
// CheckJobLimits says whether this machine can print it, FormatJobSummary gives the five texts
// the operator sees for an opened file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/operator_panel.h"
#include "jobfile/job_file.h"
#include "jobfile/job_plan.h"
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

// The pass count a resolution gives: 4, 8, 10 or 16 passes at 720 x 720, 1440, 1800 or 2880 dpi;
// none for any other.
std::optional<int32_t> PassCountOf(uint32_t xResolution, uint32_t yResolution);

// Puts a header's seven fields into `plan` with what they give at once: PixelColumns (for 1 or 2
// bits per dot; any other leaves it as it was), TransferColumns and the image mode's
// description. PassCount is the caller's: the reader keeps the last file's when the resolution
// gives none.
void TakeHeaderValues(const PrnHeader& header, JobPlan& plan);

// The name the operator sees for an ImageMode, "" outside 1 to 12.
std::string_view ImageModeName(uint8_t mode);

class JobHeaderReader {
 public:
  JobHeaderReader(JobFile& file, OperatorPanel& panel);

  // Reads the header from byte 0 of the open job file and rewrites the header values of
  // Header(), TransferColumns, and PixelColumns and PassCount where the header gives them (a
  // header that does not leaves the values of the file read before). Shows the resolution
  // message when the resolution gives no pass count.
  void ReadJobHeader();

  // The header part of a plan as the last ReadJobHeader left it: the header values, PassCount,
  // PixelColumns, TransferColumns and the image mode's layout (without AddWhiteTimes); every
  // other value is zero. The Print step and the nozzle check build their plans from it.
  const JobPlan& Header() const { return header_; }

  // The rejection message for the job last read, or none when it can be printed.
  std::optional<std::string> CheckJobLimits() const;

  JobSummary FormatJobSummary() const;

 private:
  JobFile& file_;
  OperatorPanel& panel_;
  JobPlan header_;
  // What the last ReadJobHeader found, for the checks that the header values cannot answer.
  size_t headerBytesRead_ = 0;
  uint64_t fileSize_ = 0;
};

}  // namespace halvex
