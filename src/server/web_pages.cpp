// SPDX-License-Identifier: Apache-2.0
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

// The page's texts in Simplified Chinese, for a browser that asks for Chinese first. PAPPL's
// own localisation cannot carry them: in 1.3.1 a strings resource of the application's makes
// it repeat printer-strings-languages-supported in every printer answer.
struct Translation {
  std::string_view English;
  const char* Chinese;
};
constexpr Translation kChinese[] = {
    {"Invalid form data.", "表单数据无效。"},
    {"Invalid form submission.", "表单提交无效。"},
    {"Nozzle check queued.", "喷头检测已排队。"},
    {"The nozzle check could not be queued.", "喷头检测无法排队。"},
    {"Job released.", "任务已释放。"},
    {"No held job to release.", "没有待释放的任务。"},
    {"Auto-release is on.", "自动释放已开启。"},
    {"Auto-release is off.", "自动释放已关闭。"},
    {"Unknown action.", "未知操作。"},
    {"Operator", "操作员"},
    {"Printing: ", "打印："},
    {"starting", "正在开始"},
    {"idle", "空闲"},
    {"Release the next held job", "释放下一个任务"},
    {"Nozzle Check", "喷头检测"},
    {"Auto-release: on", "自动释放：开"},
    {"Auto-release: off", "自动释放：关"},
    {"Turn auto-release off", "关闭自动释放"},
    {"Turn auto-release on", "开启自动释放"},
    {"Last jobs", "最近的任务"},
    {"End", "结束"},
    {"Kind", "类型"},
    {"Job", "任务"},
    {"User", "用户"},
    {"Result", "结果"},
    {"Bands", "打印带"},
};

bool WantsChinese(pappl_client_t* client) {
  const char* languages = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE);
  return languages != nullptr && std::string_view(languages).substr(0, 2) == "zh";
}

const char* Text(bool chinese, const char* english) {
  if (!chinese) return english;
  for (const Translation& t : kChinese)
    if (t.English == english) return t.Chinese;
  return english;
}

void Escaped(pappl_client_t* client, const std::string& text) {
  papplClientHTMLEscape(client, text.c_str(), text.size());
}

bool OperatorPage(pappl_client_t* client, void* data) {
  PrinterSlot& slot = *static_cast<PrinterSlot*>(data);
  pappl_printer_t* printer = slot.PapplPrinter();
  if (!papplClientHTMLAuthorize(client)) return true;
  const bool zh = WantsChinese(client);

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
  papplClientHTMLPrinterHeader(client, printer, Text(zh, "Operator"), busy ? 5 : 0, nullptr,
                               nullptr);
  if (status != nullptr)
    papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", Text(zh, status));

  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
  const std::string progress = slot.Printer().StatusText();
  papplClientHTMLPrintf(client, "<p>%s", Text(zh, "Printing: "));
  Escaped(client, busy ? (progress.empty() ? std::string(Text(zh, "starting")) : progress)
                       : std::string(Text(zh, "idle")));
  papplClientHTMLPuts(client, "</p>\n");

  auto button = [client, zh](const char* action, const char* label) {
    papplClientHTMLStartForm(client, papplClientGetURI(client), false);
    papplClientHTMLPrintf(client,
                          "<input type=\"hidden\" name=\"action\" value=\"%s\">"
                          "<input type=\"submit\" value=\"%s\"></form>\n",
                          action, Text(zh, label));
  };
  button("release", "Release the next held job");
  button("nozzle-check", "Nozzle Check");
  papplClientHTMLPrintf(client, "<p>%s</p>\n",
                        Text(zh, slot.AutoRelease() ? "Auto-release: on" : "Auto-release: off"));
  button(slot.AutoRelease() ? "auto-release-off" : "auto-release-on",
         slot.AutoRelease() ? "Turn auto-release off" : "Turn auto-release on");

  const std::vector<HistoryRecord> records = slot.Printer().RecentHistory(kHistoryRows);
  papplClientHTMLPuts(client, "<h2 class=\"title\">");
  papplClientHTMLPrintf(client,
                        "%s</h2>\n<table class=\"list\" summary=\"History\"><thead><tr><th>%s</th>"
                        "<th>%s</th><th>%s</th><th>%s</th><th>%s</th><th>%s</th></tr></thead>"
                        "<tbody>\n",
                        Text(zh, "Last jobs"), Text(zh, "End"), Text(zh, "Kind"), Text(zh, "Job"),
                        Text(zh, "User"), Text(zh, "Result"), Text(zh, "Bands"));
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
