// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the job tests need of a printer: a UsbPort that serves the firmware model, the clock the
// link runs on, and what the firmware received and printed. The contract suite is written once
// over this, so every backend that serves the firmware model (the virtual printer in process,
// later a real USB one) runs the same cases.

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/clock.h"
#include "link/usb_port.h"
#include "sim/firmware_model.h"
#include "sim/virtual_printer.h"

namespace halvex::test {

class PrinterBackend {
 public:
  virtual ~PrinterBackend() = default;
  virtual UsbPort& Port() = 0;
  virtual Clock& LinkClock() = 0;
  // The frames the firmware received, in order, and its bands (received, and printed or not).
  virtual std::vector<CommandRecord> Commands() = 0;
  virtual std::vector<BandRecord> Bands() = 0;
  // Called with the bytes of every band a pass command prints.
  virtual void SetBandSink(BandSink sink) = 0;
};

// Makes a backend with the given fault script ("" for none); returns null when the backend is not
// available here (no such device attached), and the cases are then skipped.
using BackendFactory = std::function<std::unique_ptr<PrinterBackend>(const std::string& faults)>;

struct NamedBackend {
  std::string Name;
  BackendFactory Make;
};

// The virtual printer on a virtual clock.
class VirtualBackend final : public PrinterBackend {
 public:
  explicit VirtualBackend(const std::string& faults, VirtualPrinterSettings settings = {});
  UsbPort& Port() override { return *printer_; }
  Clock& LinkClock() override { return clock_; }
  std::vector<CommandRecord> Commands() override { return printer_->Commands(); }
  std::vector<BandRecord> Bands() override { return printer_->Bands(); }
  void SetBandSink(BandSink sink) override { printer_->SetBandSink(std::move(sink), true); }
  VirtualPrinter& Printer() { return *printer_; }
  VirtualClock& Time() { return clock_; }

 private:
  VirtualClock clock_;
  std::unique_ptr<VirtualPrinter> printer_;
};

NamedBackend VirtualBackendFactory();

inline void PrintTo(const NamedBackend& backend, std::ostream* os) {
  *os << backend.Name;
}

}  // namespace halvex::test
