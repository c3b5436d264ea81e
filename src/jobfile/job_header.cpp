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

std::string_view ImageModeName(uint8_t mode) {
  if (mode < 1 || mode > kImageModeNames.size()) return "";
  return kImageModeNames[mode - 1];
}

JobHeaderReader::JobHeaderReader(JobFile& file, PrintJob& job, OperatorPanel& panel)
    : file_(file), job_(job), panel_(panel) {}

void JobHeaderReader::ReadJobHeader() {
  // A fresh, zeroed record every time: a short file must not be judged on the bytes of the file
  // read before it.
  std::array<uint8_t, kPrnHeaderBytes> bytes{};
  headerBytesRead_ = file_.Seek(0) ? file_.Read(bytes.data(), bytes.size()) : 0;
  fileSize_ = file_.Size();
  const PrnHeader h = ParsePrnHeader(bytes);

  job_.RowCount = h.RowCount;
  job_.BitsPerPixel = h.BitsPerPixel;
  job_.XResolution = h.XResolution;
  job_.YResolution = h.YResolution;
  job_.RowBytes = h.RowBytes;
  job_.PrintDirection = h.PrintDirection;
  job_.ImageMode = h.ImageMode;

  if (h.BitsPerPixel == 1) job_.PixelColumns = h.RowBytes * 8;
  if (h.BitsPerPixel == 2) job_.PixelColumns = h.RowBytes * 4;
  job_.TransferColumns = job_.PixelColumns + kHeadSpanColumns;
  job_.RowsRemaining = h.RowCount;

  // A file too short to hold a header is rejected by CheckJobLimits with a message of its own;
  // asking the operator to choose another image mode for it would only mislead.
  if (headerBytesRead_ < kPrnHeaderBytes) return;

  if (h.XResolution == 720) {
    switch (h.YResolution) {
      case 720:
        job_.PassCount = 4;
        return;
      case 1440:
        job_.PassCount = 8;
        return;
      case 1800:
        job_.PassCount = 10;
        return;
      case 2880:
        job_.PassCount = 16;
        return;
      default:
        break;
    }
  }
  panel_.ShowMessage(std::string(kResolutionMessage));
}

std::optional<std::string> JobHeaderReader::CheckJobLimits() const {
  if (headerBytesRead_ < kPrnHeaderBytes) {
    return "The file holds " + std::to_string(headerBytesRead_) +
           " bytes, too few for the 120-byte header of a prn file" + kRegenerateHint;
  }

  const auto widthMm = static_cast<uint64_t>(PaperWidthMm(job_.RowBytes));
  if (widthMm > kMaxPaperWidthMm) return std::string(kTooWideMessage);
  if (widthMm < kMinPaperWidthMm) return std::string(kTooNarrowMessage);
  if (job_.PassCount != 8) return std::string(kNot8PassMessage);

  // The checks above judge a file whose resolution gave no pass count with the pass count of the
  // file read before it; these reject what the printer cannot take, whatever was read before.
  if (job_.XResolution != 720 || job_.YResolution != 1440) {
    return "The file's resolution is " + std::to_string(job_.XResolution) + " x " +
           std::to_string(job_.YResolution) + " dpi; only 720 x 1440 dpi files can be printed" +
           kRegenerateHint;
  }
  if (job_.BitsPerPixel != 2) {
    return "The file has " + std::to_string(job_.BitsPerPixel) +
           " bits per dot; only files with 2 bits per dot can be printed" + kRegenerateHint;
  }
  if (job_.PrintDirection > 1) {
    return "The file's print direction is " + std::to_string(job_.PrintDirection) +
           "; only 0 (unidirectional) and 1 (bidirectional) can be printed" + kRegenerateHint;
  }
  if (ImageModeName(job_.ImageMode).empty()) {
    return "The file's print mode is " + std::to_string(job_.ImageMode) +
           "; only print modes 1 to 12 can be printed" + kRegenerateHint;
  }

  // Rows are counted rather than bytes multiplied: RowBytes x RowCount x 6 can pass 64 bits.
  const uint64_t rowSize = 6 * static_cast<uint64_t>(job_.RowBytes);
  const uint64_t rasterBytes = fileSize_ > kPrnHeaderBytes ? fileSize_ - kPrnHeaderBytes : 0;
  const uint64_t rowsFound = rasterBytes / rowSize;  // rowSize > 0: the width check passed
  if (rowsFound < job_.RowCount) {
    return "The file is incomplete: its header announces " + std::to_string(job_.RowCount) +
           " rows, the file holds " + std::to_string(rowsFound) + kRegenerateHint;
  }
  return std::nullopt;
}

JobSummary JobHeaderReader::FormatJobSummary() const {
  JobSummary s;
  char pass[32];
  std::snprintf(pass, sizeof pass, "%d  pass", job_.PassCount);
  s.PassText = pass;
  // Without a pass count (an unknown resolution, a file too short for its header) the height has
  // no meaning: a dash, never the "inf" or "nan" a division by 0 would print.
  s.HeightText = job_.PassCount > 0
                     ? Format("%-4.0fmm", static_cast<double>(job_.RowCount) * 25.4 /
                                              (static_cast<double>(job_.PassCount) * 180.0))
                     : std::string(kNoHeightText);
  s.WidthText = Format("%-4.0fmm", PaperWidthMm(job_.RowBytes));
  s.DirectionText = job_.PrintDirection == 0 ? "unidirectional" : "bidirectional";
  s.ModeText = std::string(ImageModeName(job_.ImageMode));
  return s;
}

}  // namespace halvex
