// SPDX-License-Identifier: Apache-2.0
#pragma once
// A printer link over the virtual printer on a virtual clock, with the raster pipeline for the
// hand-overs, and a compact trace of what went over the wire.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "jobfile/print_job.h"
#include "link/printer_link.h"
#include "raster/mask_generator.h"
#include "raster/raster_buffers.h"
#include "raster/raster_pipeline.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"
#include "sim/virtual_printer.h"
#include "tests/support/recording_panel.h"

namespace halvex::test {

class LinkFixture : public ::testing::Test {
 protected:
  // A link over a fresh virtual printer with the faults of `script`.
  void Make(const char* script = "", VirtualPrinterSettings settings = {}) {
    std::string error;
    const std::optional<FaultScript> faults = FaultScript::Parse(script, &error);
    ASSERT_TRUE(faults) << error;
    printer_ = std::make_unique<VirtualPrinter>(clock_, settings, *faults);
    ASSERT_TRUE(printer_->Open(0));
    link_ = std::make_unique<PrinterLink>(*printer_, clock_, job_, buffers_, pipeline_, panel_);
  }

  // Fills the first `bytes` of the transfer buffer with a pattern that differs per `seed`.
  void FillTransferBuffer(size_t bytes, uint8_t seed) {
    uint8_t* p = buffers_.TransferBuffer();
    for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>((i * 131 + seed) >> 3);
  }
  // Gives every channel of the nozzle planes a pattern that differs per band.
  void FillNozzlePlanes(uint32_t band) {
    for (size_t k = 0; k < kChannelCount; ++k) {
      uint8_t* row = buffers_.NozzleRow(k, 40);
      for (size_t j = 0; j < job_.PixelColumns; ++j)
        row[j] = static_cast<uint8_t>(band * 37 + k * 11 + j * 3 + 1);
    }
  }
  uint64_t TransferDigest() const {
    const RasterBuffers& b = buffers_;
    return BandDigest::Of(std::span<const uint8_t>(
        b.TransferBuffer(), static_cast<size_t>(job_.TransferColumns) * kColumnBytes));
  }

  // One token per transfer: "cmd:62", "st:55", "st:-" (no byte), "bulk:2097152",
  // "reopen"; a "!" marks a transfer that did not complete.
  std::vector<std::string> Trace() const {
    std::vector<std::string> out;
    char text[40];
    for (const TransferRecord& t : printer_->Transfers()) {
      const char* failed = t.Status == UsbStatus::Ok ? "" : "!";
      switch (t.Kind) {
        case TransferKind::Command:
          std::snprintf(text, sizeof text, "cmd:%02x%s", t.Opcode(), failed);
          break;
        case TransferKind::Status:
          if (t.Transferred == 1)
            std::snprintf(text, sizeof text, "st:%02x", t.StatusByte);
          else
            std::snprintf(text, sizeof text, "st:-");
          break;
        case TransferKind::Bulk:
          std::snprintf(text, sizeof text, "bulk:%u%s", t.Requested,
                        t.Status == UsbStatus::Ok && t.Transferred > 0 ? "" : "!");
          break;
        case TransferKind::Open:
          std::snprintf(text, sizeof text, "open%s", failed);
          break;
        case TransferKind::Reopen:
          std::snprintf(text, sizeof text, "reopen%s", failed);
          break;
      }
      out.emplace_back(text);
    }
    // The open of Make() is not part of what the link did.
    if (!out.empty() && out.front() == "open") out.erase(out.begin());
    return out;
  }
  std::vector<TransferRecord> OfKind(TransferKind kind) const {
    std::vector<TransferRecord> out;
    for (const TransferRecord& t : printer_->Transfers())
      if (t.Kind == kind) out.push_back(t);
    return out;
  }
  size_t CountToken(const std::string& token) const {
    size_t n = 0;
    for (const std::string& t : Trace()) n += t == token;
    return n;
  }

  VirtualClock clock_{std::chrono::hours(2)};
  PrintJob job_;
  RasterBuffers buffers_{job_};
  StepTable steps_;
  PassGeometry geometry_{job_, steps_};
  MaskGenerator masks_;
  RasterPipeline pipeline_{job_, buffers_, geometry_, masks_};
  RecordingPanel panel_;
  std::unique_ptr<VirtualPrinter> printer_;
  std::unique_ptr<PrinterLink> link_;
};

// Repeats `token` n times, for writing expected traces.
inline std::vector<std::string> Times(size_t n, const std::string& token) {
  return std::vector<std::string>(n, token);
}
inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace halvex::test
