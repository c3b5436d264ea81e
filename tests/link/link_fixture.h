// SPDX-License-Identifier: Apache-2.0
#pragma once
// A printer link over its three seams only: the virtual printer as its port, a virtual clock
// that can request the operator's stop at a chosen moment, and a recording panel whose operator
// may press Stop while a message is shown. The bands it hands over are bytes of a transfer
// buffer of the fixture's own, and a compact trace shows what went over the wire.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/printer_link.h"
#include "link/stop_request.h"
#include "sim/band_digest.h"
#include "sim/virtual_printer.h"
#include "tests/link/stop_clock.h"
#include "tests/support/recording_panel.h"

namespace halvex::test {

// What the printer takes per transfer column of a band.
inline constexpr size_t kTransferColumnBytes = 360;

// A panel whose operator presses Stop while the message is shown (once StopOnMessage is set):
// the front end then lets go of the message, so ShowMessage returns with the stop requested.
class StopOnMessagePanel final : public RecordingPanel {
 public:
  StopRequest* StopOnMessage = nullptr;
  void ShowMessage(const std::string& text) override {
    RecordingPanel::ShowMessage(text);
    if (StopOnMessage != nullptr) StopOnMessage->Request();
  }
};

class LinkFixture : public ::testing::Test {
 protected:
  // A link over a fresh virtual printer with the faults of `script`.
  void Make(const char* script = "", VirtualPrinterSettings settings = {}) {
    std::string error;
    const std::optional<FaultScript> faults = FaultScript::Parse(script, &error);
    ASSERT_TRUE(faults) << error;
    printer_ = std::make_unique<VirtualPrinter>(clock_, settings, *faults);
    ASSERT_TRUE(printer_->Open(0));
    link_ = std::make_unique<PrinterLink>(*printer_, clock_, panel_);
  }

  // The first `bytes` bytes of the transfer buffer.
  std::span<const uint8_t> Bytes(size_t bytes) {
    if (transfer_.size() < bytes) transfer_.resize(bytes);
    return std::span<const uint8_t>(transfer_.data(), bytes);
  }
  // The first `columns` columns of the transfer buffer: the bytes of a band that wide.
  std::span<const uint8_t> Band(uint32_t columns) {
    return Bytes(size_t{columns} * kTransferColumnBytes);
  }
  // Fills the first `bytes` of the transfer buffer with a pattern that differs per `seed`.
  void FillTransferBuffer(size_t bytes, uint8_t seed) {
    if (transfer_.size() < bytes) transfer_.resize(bytes);
    for (size_t i = 0; i < bytes; ++i)
      transfer_[i] = static_cast<uint8_t>(((i * 131) >> 3) + seed * 37u);
  }
  // The digest the printer reports for a band of `columns` columns of the buffer as it is now.
  uint64_t TransferDigest(uint32_t columns) { return BandDigest::Of(Band(columns)); }

  // One token per transfer: "cmd:62", "st:55", "st:-" (no byte), "bulk:2097152",
  // "reopen"; a "!" marks a transfer that did not complete. From transfer `from` on (the open
  // of Make() is never part of it).
  std::vector<std::string> Trace(size_t from = 0) const {
    std::vector<std::string> out;
    char text[40];
    const std::vector<TransferRecord> transfers = printer_->Transfers();
    for (size_t i = from; i < transfers.size(); ++i) {
      const TransferRecord& t = transfers[i];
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
    if (from == 0 && !out.empty() && out.front() == "open") out.erase(out.begin());
    return out;
  }
  // Where the next transfer goes in the printer's log, for a Trace of what follows.
  size_t Mark() const { return printer_->Transfers().size(); }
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

  StopClock clock_;
  StopOnMessagePanel panel_;
  std::unique_ptr<VirtualPrinter> printer_;
  std::unique_ptr<PrinterLink> link_;
  std::vector<uint8_t> transfer_;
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
