// SPDX-License-Identifier: Apache-2.0
#include "jobfile/job_header.h"

#include <array>
#include <cstdio>

namespace halvex {

namespace {

constexpr std::array<std::string_view, 12> kImageModeNames = {
    "KCMY",   "WWWW",   "WW",     "VV",     "KCMYWWWW", "WWWWKCMY",
    "KCMYWW", "WWKCMY", "KCMYVV", "VVKCMY", "WWVV",     "VVWW",
};

// The paper width always counts four dots per byte, whatever BitsPerPixel says. The product is
// taken in 64 bits: in 32 bits a RowBytes of 2^30 + 1,000 wraps to 4,000 dots and would pass as
// 141 mm, and the clears and reads would then run far outside their rows.
double PaperWidthMm(uint32_t rowBytes) {
  return static_cast<double>(static_cast<uint64_t>(rowBytes) * 4) * 25.4 / 720.0;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

constexpr const char* kRegenerateHint = ", Please regenerate the prn file for printing";

}  // namespace

std::optional<int32_t> PassCountOf(uint32_t xResolution, uint32_t yResolution) {
  if (xResolution != 720) return std::nullopt;
  switch (yResolution) {
    case 720:
      return 4;
    case 1440:
      return 8;
    case 1800:
      return 10;
    case 2880:
      return 16;
    default:
      return std::nullopt;
  }
}

std::string_view ImageModeName(uint8_t mode) {
  if (mode < 1 || mode > kImageModeNames.size()) return "";
  return kImageModeNames[mode - 1];
}

JobHeaderReader::JobHeaderReader(JobFile& file, OperatorPanel& panel)
    : file_(file), panel_(panel) {}

void TakeHeaderValues(const PrnHeader& h, JobPlan& plan) {
  plan.RowCount = h.RowCount;
  plan.BitsPerPixel = h.BitsPerPixel;
  plan.XResolution = h.XResolution;
  plan.YResolution = h.YResolution;
  plan.RowBytes = h.RowBytes;
  plan.PrintDirection = h.PrintDirection;
  plan.ImageMode = h.ImageMode;

  if (h.BitsPerPixel == 1) plan.PixelColumns = h.RowBytes * 8;
  if (h.BitsPerPixel == 2) plan.PixelColumns = h.RowBytes * 4;
  plan.TransferColumns = plan.PixelColumns + kHeadSpanColumns;
  plan.Describe();
}

void JobHeaderReader::ReadJobHeader() {
  // A fresh, zeroed record every time: a short file must not be judged on the bytes of the file
  // read before it.
  std::array<uint8_t, kPrnHeaderBytes> bytes{};
  headerBytesRead_ = file_.Seek(0) ? file_.Read(bytes.data(), bytes.size()) : 0;
  fileSize_ = file_.Size();
  const PrnHeader h = ParsePrnHeader(bytes);

  TakeHeaderValues(h, header_);

  // A file too short to hold a header is rejected by CheckJobLimits with a message of its own;
  // asking the operator to choose another image mode for it would only mislead.
  if (headerBytesRead_ < kPrnHeaderBytes) return;

  if (const std::optional<int32_t> passes = PassCountOf(h.XResolution, h.YResolution)) {
    header_.PassCount = *passes;
    return;
  }
  panel_.ShowMessage(std::string(kResolutionMessage));
}

std::optional<std::string> JobHeaderReader::CheckJobLimits() const {
  if (headerBytesRead_ < kPrnHeaderBytes) {
    return "The file holds " + std::to_string(headerBytesRead_) +
           " bytes, too few for the 120-byte header of a prn file" + kRegenerateHint;
  }

  const auto widthMm = static_cast<uint64_t>(PaperWidthMm(header_.RowBytes));
  if (widthMm > kMaxPaperWidthMm) return std::string(kTooWideMessage);
  if (widthMm < kMinPaperWidthMm) return std::string(kTooNarrowMessage);
  if (header_.PassCount != 8) return std::string(kNot8PassMessage);

  // The checks above judge a file whose resolution gave no pass count with the pass count of the
  // file read before it; these reject what the printer cannot take, whatever was read before.
  if (header_.XResolution != 720 || header_.YResolution != 1440) {
    return "The file's resolution is " + std::to_string(header_.XResolution) + " x " +
           std::to_string(header_.YResolution) + " dpi; only 720 x 1440 dpi files can be printed" +
           kRegenerateHint;
  }
  if (header_.BitsPerPixel != 2) {
    return "The file has " + std::to_string(header_.BitsPerPixel) +
           " bits per dot; only files with 2 bits per dot can be printed" + kRegenerateHint;
  }
  if (header_.PrintDirection > 1) {
    return "The file's print direction is " + std::to_string(header_.PrintDirection) +
           "; only 0 (unidirectional) and 1 (bidirectional) can be printed" + kRegenerateHint;
  }
  if (ImageModeName(header_.ImageMode).empty()) {
    return "The file's print mode is " + std::to_string(header_.ImageMode) +
           "; only print modes 1 to 12 can be printed" + kRegenerateHint;
  }

  // Rows are counted rather than bytes multiplied: RowBytes x RowCount x 6 can pass 64 bits.
  const uint64_t rowSize = 6 * static_cast<uint64_t>(header_.RowBytes);
  const uint64_t rasterBytes = fileSize_ > kPrnHeaderBytes ? fileSize_ - kPrnHeaderBytes : 0;
  const uint64_t rowsFound = rasterBytes / rowSize;  // rowSize > 0: the width check passed
  if (rowsFound < header_.RowCount) {
    return "The file is incomplete: its header announces " + std::to_string(header_.RowCount) +
           " rows, the file holds " + std::to_string(rowsFound) + kRegenerateHint;
  }
  return std::nullopt;
}

JobSummary JobHeaderReader::FormatJobSummary() const {
  JobSummary s;
  char pass[32];
  std::snprintf(pass, sizeof pass, "%d  pass", header_.PassCount);
  s.PassText = pass;
  // Without a pass count (an unknown resolution, a file too short for its header) the height has
  // no meaning: a dash, never the "inf" or "nan" a division by 0 would print.
  s.HeightText = header_.PassCount > 0
                     ? Format("%-4.0fmm", static_cast<double>(header_.RowCount) * 25.4 /
                                              (static_cast<double>(header_.PassCount) * 180.0))
                     : std::string(kNoHeightText);
  s.WidthText = Format("%-4.0fmm", PaperWidthMm(header_.RowBytes));
  s.DirectionText = header_.PrintDirection == 0 ? "unidirectional" : "bidirectional";
  s.ModeText = std::string(ImageModeName(header_.ImageMode));
  return s;
}

}  // namespace halvex
