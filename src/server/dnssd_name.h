// SPDX-License-Identifier: Apache-2.0
#pragma once
// The name a printer of the server is advertised under by DNS-SD: it names the printer and the
// host, so that two printer PCs of a shop, each with its virtual or USB printer, are told apart
// in a client's printer list ("Halvex usb1 @ printpc2").

#include <pappl/pappl.h>

#include <string>
#include <string_view>

namespace halvex::server {

// "Halvex PRINTER @ HOST", the host without its ".local", cut to the 63 bytes of a DNS label
// (at a character boundary of UTF-8).
std::string ServiceName(std::string_view printer, std::string_view host);

// Gives `printer` its service name; PAPPL advertises it when avahi-daemon runs.
void NameService(pappl_printer_t* printer);

// Whether avahi-daemon answers on the system bus; when not, `why` gets avahi's reason. The
// server says once at its start that its printers are not advertised: it works without DNS-SD.
bool DnssdAvailable(std::string* why);

}  // namespace halvex::server
