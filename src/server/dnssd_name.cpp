#include "server/dnssd_name.h"

namespace halvex::server {

namespace {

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

}  // namespace halvex::server
