// SPDX-License-Identifier: Apache-2.0
#include "server/dnssd_name.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>
#include <avahi-common/simple-watch.h>

namespace halvex::server {

namespace {

// Builds the name under which a printer is announced on the network and tests whether the Avahi
// service can be reached. The name joins printer and host, then is cut to the 63 bytes that a DNS
// label can hold.
constexpr size_t kMaxLabelBytes = 63;

}  // namespace

std::string ServiceName(std::string_view printer, std::string_view host) {
  constexpr std::string_view kLocal = ".local";
  if (host.size() > kLocal.size() && host.substr(host.size() - kLocal.size()) == kLocal) {
    host.remove_suffix(kLocal.size());
  }
  std::string name = "Halvex " + std::string(printer);
  if (!host.empty()) name += " @ " + std::string(host);
  if (name.size() > kMaxLabelBytes) {
    // If byte 63 is a UTF-8 continuation byte, the cut moves back to the start of that character.
    // A two-byte character at bytes 62 and 63 is dropped whole, leaving 62 bytes.
    size_t cut = kMaxLabelBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

void NameService(pappl_printer_t* printer) {
  char host[256] = "";
  papplSystemGetHostName(papplPrinterGetSystem(printer), host, sizeof host);
  const char* printerName = papplPrinterGetName(printer);
  papplPrinterSetDNSSDName(printer,
                           ServiceName(printerName != nullptr ? printerName : "", host).c_str());
}

bool DnssdAvailable(std::string* why) {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (poll == nullptr) {
    if (why != nullptr) *why = "no memory for the avahi client";
    return false;
  }
  int error = 0;
  // Without the no-fail flag, creating a client fails when the daemon is not running, which is the
  // answer wanted here.
  AvahiClient* client = avahi_client_new(
      avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0),
      [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
  const bool available = client != nullptr;
  // The client uses the poll object, so it must be freed first.
  if (client != nullptr) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  if (!available && why != nullptr) *why = avahi_strerror(error);
  return available;
}

}  // namespace halvex::server
