// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator's page of a printer, beside PAPPL's standard pages (whose jobs page already
// releases and cancels jobs): the running job's progress, auto-release, the nozzle check and the
// last jobs of the history.

#include <pappl/pappl.h>

namespace halvex::server {

class PrinterSlot;

void AddPrinterPages(pappl_printer_t* printer, PrinterSlot& slot);

}  // namespace halvex::server
