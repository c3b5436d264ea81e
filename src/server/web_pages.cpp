#include "server/web_pages.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "history/job_history.h"
#include "server/job_gate.h"

namespace halvex::server {

namespace {

constexpr size_t kHistoryRows = 10;

void Escaped(pappl_client_t* client, const std::string& text) {
  papplClientHTMLEscape(client, text.c_str(), text.size());
}

bool OperatorPage(pappl_client_t* client, void* data) {
  PrinterSlot& slot = *static_cast<PrinterSlot*>(data);
  pappl_printer_t* printer = slot.PapplPrinter();
  if (!papplClientHTMLAuthorize(client)) return true;

  const char* status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      status = "Invalid form submission.";
    } else {
      const char* action = cupsGetOption("action", count, form);
      const std::string_view a = action != nullptr ? action : "";
      const char* user = papplClientGetUsername(client);
      if (user == nullptr || *user == '\0') user = "web";
      if (a == "nozzle-check") {
        char file[1024];
        pappl_pr_driver_data_t driver;
        papplPrinterGetDriverData(printer, &driver);
        // The same road as the standard page's test page: a job of its own, in its turn.
        pappl_job_t* job = nullptr;
        if (driver.testpage_cb != nullptr &&
            driver.testpage_cb(printer, file, sizeof file) != nullptr)
          job = papplJobCreateWithFile(printer, user, kNozzleCheckFormat, "Nozzle check", 0,
                                       nullptr, file);
        status = job != nullptr ? "Nozzle check queued." : "The nozzle check could not be queued.";
      } else if (a == "release") {
        status = slot.Release(0, user) ? "Job released." : "No held job to release.";
      } else if (a == "auto-release-on") {
        slot.SetAutoRelease(true);
        status = "Auto-release is on.";
      } else if (a == "auto-release-off") {
        slot.SetAutoRelease(false);
        status = "Auto-release is off.";
      } else {
        status = "Unknown action.";
      }
    }
    cupsFreeOptions(count, form);
  }

  const bool busy = slot.Printer().Busy();
  papplClientHTMLPrinterHeader(client, printer, "Operator", busy ? 5 : 0, nullptr, nullptr);
  if (status != nullptr) papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", status);

  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
  const std::string progress = slot.Printer().StatusText();
  papplClientHTMLPuts(client, "<p>Printing: ");
  Escaped(client,
          busy ? (progress.empty() ? std::string("starting") : progress) : std::string("idle"));
  papplClientHTMLPuts(client, "</p>\n");

  auto button = [client](const char* action, const char* label) {
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\">"
                          "<input type=\"submit\" value=\"%s\"></form>\n",
                          action, label);
  };
  button("release", "Release the next held job");
  button("nozzle-check", "Nozzle Check");
  papplClientHTMLPrintf(client, "<p>Auto-release: %s</p>\n", slot.AutoRelease() ? "on" : "off");
  button(slot.AutoRelease() ? "auto-release-off" : "auto-release-on",
         slot.AutoRelease() ? "Turn auto-release off" : "Turn auto-release on");

  const std::vector<HistoryRecord> records = slot.Printer().RecentHistory(kHistoryRows);
  papplClientHTMLPuts(
      client,
      "<h2 class=\"title\">Last jobs</h2>\n<table class=\"list\" summary=\"History\">"
      "<thead><tr><th>End</th><th>Kind</th><th>Job</th><th>User</th><th>Result</th>"
      "<th>Bands</th></tr></thead><tbody>\n");
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    papplClientHTMLPuts(client, "<tr><td>");
    Escaped(client, it->EndTime);
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, it->Kind);
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, it->IppJobId ? std::to_string(*it->IppJobId) : std::string("-"));
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, it->User);
    papplClientHTMLPuts(client, "</td><td>");
    std::string result(HistoryResultName(it->Result));
    if (!it->Message.empty()) result += ": " + it->Message;
    Escaped(client, result);
    papplClientHTMLPrintf(client, "</td><td>%u</td></tr>\n", it->BandsPrinted);
  }
  papplClientHTMLPuts(client, "</tbody></table></div></div>\n");
  papplClientHTMLPrinterFooter(client);
  return true;
}

}  // namespace

void AddPrinterPages(pappl_printer_t* printer, PrinterSlot& slot) {
  char path[256];
  papplPrinterGetPath(printer, "operator", path, sizeof path);
  // PAPPL removes the printer's resources before the slot goes.
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", OperatorPage,
                                 &slot);
  papplPrinterAddLink(
      printer, "Operator", path,
      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace halvex::server
