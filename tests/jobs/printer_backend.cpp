// SPDX-License-Identifier: Apache-2.0
#include "tests/jobs/printer_backend.h"

#include <stdexcept>

namespace halvex::test {

// Builds the in-process printer from a fault script, throwing with the parser's message when the
// text does not parse, and offers the same construction as a named factory for suites that run
// over several backends.
VirtualBackend::VirtualBackend(const std::string& faults, VirtualPrinterSettings settings) {
  std::string error;
  std::optional<FaultScript> script = FaultScript::Parse(faults, &error);
  if (!script) throw std::invalid_argument("fault script '" + faults + "': " + error);
  printer_ = std::make_unique<VirtualPrinter>(clock_, std::move(settings), std::move(*script));
}

NamedBackend VirtualBackendFactory() {
  // Never returns null, so this backend's cases are not skipped as unavailable.
  return {"VirtualPrinter", [](const std::string& faults) -> std::unique_ptr<PrinterBackend> {
            return std::make_unique<VirtualBackend>(faults);
          }};
}

}  // namespace halvex::test
