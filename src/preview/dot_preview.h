// SPDX-License-Identifier: Apache-2.0
#pragma once
// The dots the print head laid on the object, reconstructed from what the printer printed: for
// every pass, the band data it had received, un-laid from the transfer columns (the channel
// column offsets of the pass's column order, the nozzle order of the packing) and placed on the
// file's rows and columns by the print plan. Dots that land nowhere on the file (past its
// columns, on nozzles no band uses, on rows before or after the file) are counted as stray.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "preview/print_plan.h"
#include "prn/png_image.h"

namespace halvex {

struct PreviewStats {
  uint32_t PassesPlaced = 0;
  // Passes the printer printed beyond the plan, or with an opcode that is no pass command.
  uint32_t PassesUnplaced = 0;
  uint64_t DotsLaid = 0;
  uint64_t StrayDots = 0;
  // Dots laid on a position that already held a different drop size.
  uint64_t ConflictingDots = 0;
};

// The memory a preview of `plan` holds at its peak: a byte per channel and file dot while the
// job runs, and the picture's four bytes per pixel (a pixel per two file rows) while it is
// written. A 500 mm wide file takes about 10 bytes per dot, 2.5 GB for 300 mm of height.
uint64_t PreviewMemoryBytes(const PrintPlan& plan);
// What the command line lets a preview take unless told otherwise (its --preview-limit-mb).
inline constexpr uint64_t kDefaultPreviewLimitMb = 1024;

class DotPreview {
 public:
  explicit DotPreview(PrintPlan plan);

  // One pass the printer printed: the band it had received (whole 360-byte columns, column 0
  // first) and the pass command it printed it with (0x38 or 0x02 ascending, 0x03 mirrored).
  // Passes go to the plan's hand-overs in order.
  void AddPrintedPass(std::span<const uint8_t> columns, uint8_t passOpcode);

  const PrintPlan& Plan() const { return plan_; }
  const PreviewStats& Stats() const { return stats_; }

  // The drop size (0 to 3) last laid by `channel` on file row `row`, pixel column `column`.
  uint8_t Dot(size_t channel, uint32_t row, uint32_t column) const {
    return laid_[channel][Index(row, column)] & 3;
  }
  // How many times `channel` laid a dot there (saturating at 63).
  uint8_t Hits(size_t channel, uint32_t row, uint32_t column) const {
    return laid_[channel][Index(row, column)] >> 2;
  }
  // Every laid dot of every channel, for comparing two runs of the same file.
  bool SameDots(const DotPreview& other) const { return laid_ == other.laid_; }

  // The picture: one pixel per 720 dpi dot (two file rows per picture row), each ink in its own
  // colour: black, cyan, magenta, yellow, white (on a dark object when the mode prints white),
  // varnish as a golden gloss.
  RgbaImage Render() const;
  // The picture as a PNG; memory running out while it is drawn is a reason like any other.
  std::optional<std::string> WritePng(const std::filesystem::path& path,
                                      FileWriting writing = FileWriting::ThroughPart) const;

 private:
  size_t Index(uint32_t row, uint32_t column) const {
    return size_t{row} * plan_.Job.PixelColumns + column;
  }

  PrintPlan plan_;
  PreviewStats stats_;
  uint64_t passIndex_ = 0;
  // Per channel, per file dot: drop size in bits 1-0, times laid in bits 7-2.
  std::vector<std::vector<uint8_t>> laid_;
};

}  // namespace halvex
