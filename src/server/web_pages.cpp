// SPDX-License-Identifier: Apache-2.0
#include "server/web_pages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "history/job_history.h"
#include "server/job_gate.h"

namespace halvex::server {

namespace {

// Serves the operator page of one printer and the preview pictures it embeds, as two PAPPL
// resources that share the PrinterSlot given at registration. A POST runs its action first and
// then goes on to draw the page like a GET, so the answer already shows the state after the
// action. Held jobs are asked of PAPPL, their pictures of the slot's previews, and the progress
// and history of the slot's printer, anew for each request. While a job prints or a preview is
// pending, the page reloads itself.
constexpr size_t kHistoryRows = 10;

// The page's texts in Simplified Chinese, for a browser that asks for Chinese first. PAPPL's
// own localisation cannot carry them: in 1.3.1 a strings resource of the application's makes
// it repeat printer-strings-languages-supported in every printer answer.
struct Translation {
  std::string_view English;
  const char* Chinese;
};
// The English text is the key and must match the page's wording to the byte, down to the trailing
// space of "Printing: ". A text reworded on the page but not here is shown in English even to a
// Chinese browser.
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
    {"Held jobs", "等待释放的任务"},
    {"No job is held.", "没有等待释放的任务。"},
    {"The preview is being made.", "正在生成预览。"},
    {"Preview of the dots the job will lay", "任务将打印的墨点预览"},
};

// Looks at the first two characters of Accept-Language only, so the browser's first choice
// decides: "zh-CN,en;q=0.8" gives Chinese, "en,zh;q=0.9" gives English.
bool WantsChinese(pappl_client_t* client) {
  const char* languages = httpGetField(papplClientGetHTTP(client), HTTP_FIELD_ACCEPT_LANGUAGE);
  return languages != nullptr && std::string_view(languages).substr(0, 2) == "zh";
}

// Searches the table by content, not by pointer, and falls back to the English text itself, so a
// missing translation never leaves a gap in the page.
const char* Text(bool chinese, const char* english) {
  if (!chinese) return english;
  for (const Translation& t : kChinese)
    if (t.English == english) return t.Chinese;
  return english;
}

// For text that comes from outside the page, such as job names, user names and printer messages:
// markup in it is shown as characters instead of becoming part of the page.
void Escaped(pappl_client_t* client, const std::string& text) {
  papplClientHTMLEscape(client, text.c_str(), text.size());
}

struct HeldJob {
  int Id = 0;
  std::string Name;
};

// PAPPL's iteration callback; `data` is the vector of HeldJobs. A held job without a file is
// passed over, as there is nothing to print or preview yet. The name is copied, so the list does
// not depend on the job afterwards.
void CollectHeld(pappl_job_t* job, void* data) {
  if (papplJobGetState(job) != IPP_JSTATE_HELD || papplJobGetFilename(job) == nullptr) return;
  const char* name = papplJobGetName(job);
  static_cast<std::vector<HeldJob>*>(data)->push_back(
      {papplJobGetID(job), name != nullptr ? name : ""});
}

std::vector<HeldJob> HeldJobs(pappl_printer_t* printer) {
  std::vector<HeldJob> jobs;
  // From the first job (1) with no limit (0).
  papplPrinterIterateActiveJobs(printer, CollectHeld, &jobs, 1, 0);
  // Lowest job id first, whatever order the iteration gives.
  std::sort(jobs.begin(), jobs.end(),
            [](const HeldJob& a, const HeldJob& b) { return a.Id < b.Id; });
  return jobs;
}

// Both the registration and the page's img links take the path from here, so the two cannot drift
// apart.
std::string PreviewPath(pappl_printer_t* printer) {
  char path[256];
  papplPrinterGetPath(printer, "operator/preview", path, sizeof path);
  return path;
}

// The held jobs with the picture of what each will lay (or why there is none).
void HeldJobsSection(pappl_client_t* client, PrinterSlot& slot, bool zh) {
  pappl_printer_t* printer = slot.PapplPrinter();
  const std::vector<HeldJob> jobs = HeldJobs(printer);
  papplClientHTMLPrintf(client, "<h2 class=\"title\">%s</h2>\n", Text(zh, "Held jobs"));
  if (jobs.empty()) {
    papplClientHTMLPrintf(client, "<p>%s</p>\n", Text(zh, "No job is held."));
    return;
  }
  const std::string path = PreviewPath(printer);
  for (const HeldJob& job : jobs) {
    papplClientHTMLPrintf(client, "<div class=\"held-job\"><h3>%s %d: ", Text(zh, "Job"), job.Id);
    Escaped(client, job.Name);
    papplClientHTMLPuts(client, "</h3>\n");
    const PreviewState state =
        slot.Previews() != nullptr ? slot.Previews()->Look(job.Id) : PreviewState{};
    switch (state.State) {
      case PreviewState::Kind::Ready:
        papplClientHTMLPrintf(
            client, "<p><img src=\"%s?job=%d\" alt=\"%s\" style=\"max-width: 100%%;\"></p>\n",
            path.c_str(), job.Id, Text(zh, "Preview of the dots the job will lay"));
        break;
      case PreviewState::Kind::Text:
        papplClientHTMLPuts(client, "<p>");
        Escaped(client, state.Text);
        papplClientHTMLPuts(client, "</p>\n");
        break;
      // Both count as pending in OperatorPage too, which keeps reloading until the state becomes
      // Ready or Text.
      case PreviewState::Kind::Unknown:
      case PreviewState::Kind::Making:
        papplClientHTMLPrintf(client, "<p>%s</p>\n", Text(zh, "The preview is being made."));
        break;
    }
    papplClientHTMLPuts(client, "</div>\n");
  }
}

// GET .../operator/preview?job=N: the preview of held job N as image/png. A job that is not
// held (printing, ended) or unknown, or has no picture (yet), is not found.
bool PreviewResource(pappl_client_t* client, void* data) {
  PrinterSlot& slot = *static_cast<PrinterSlot*>(data);
  // When authorization fails PAPPL has already answered the client, so true only says that the
  // request is dealt with.
  if (!papplClientHTMLAuthorize(client)) return true;
  const char* query = papplClientGetOptions(client);
  const std::string_view q = query != nullptr ? query : "";
  int id = 0;
  // An id of 0 stands for "no usable number". "job=12" gives 12; "job=" and "job=12x" stay 0, and
  // so does "job=12&a=1", because the digits must reach the end of the query. The upper bound
  // keeps the value within an int before the cast.
  if (q.starts_with("job=")) {
    const std::string digits(q.substr(4));
    char* end = nullptr;
    const long n = std::strtol(digits.c_str(), &end, 10);
    if (*end == '\0' && n > 0 && n < 1000000000) id = static_cast<int>(n);
  }
  pappl_job_t* job = id > 0 ? papplPrinterFindJob(slot.PapplPrinter(), id) : nullptr;
  PreviewState state;
  // The state is checked on each request, so a picture stops being served once its job is
  // released, even if the page still links to it.
  if (job != nullptr && papplJobGetState(job) == IPP_JSTATE_HELD && slot.Previews() != nullptr)
    state = slot.Previews()->Look(id);
  // The whole file is read before the answer starts: its size goes into the header, and a file
  // that is gone or unreadable leaves `png` empty and becomes a plain 404.
  std::string png;
  if (state.State == PreviewState::Kind::Ready) {
    std::ifstream in(state.Png, std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (png.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, png.size())) return true;
  httpWrite2(papplClientGetHTTP(client), png.data(), png.size());
  return true;
}

bool OperatorPage(pappl_client_t* client, void* data) {
  PrinterSlot& slot = *static_cast<PrinterSlot*>(data);
  pappl_printer_t* printer = slot.PapplPrinter();
  // Comes before the form is read, so no action runs for a client that is not authorized.
  if (!papplClientHTMLAuthorize(client)) return true;
  const bool zh = WantsChinese(client);

  const char* status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t* form = nullptr;
    const int count = papplClientGetForm(client, &form);
    if (count == 0) {
      status = "Invalid form data.";
    } else if (!papplClientIsValidForm(client, count, form)) {
      // The form must carry the token that papplClientHTMLStartForm puts into this page's own
      // forms.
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
        // Without a test page callback, or when it gives no file, `job` stays null and the
        // operator reads that the check could not be queued.
        if (driver.testpage_cb != nullptr &&
            driver.testpage_cb(printer, file, sizeof file) != nullptr)
          job = papplJobCreateWithFile(printer, user, kNozzleCheckFormat, "Nozzle check", 0,
                                       nullptr, file);
        status = job != nullptr ? "Nozzle check queued." : "The nozzle check could not be queued.";
      } else if (a == "release") {
        // 0 names no particular job, since job ids start at 1.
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
    // `action` points into the form, so the form is freed only after the last comparison. `status`
    // points to literals and outlives it.
    cupsFreeOptions(count, form);
  }

  // Read once, so that the reload interval and the progress line below agree even if the job ends
  // while the page is drawn.
  const bool busy = slot.Printer().Busy();
  // One held job with a pending preview is enough. A slot without previews never causes a reload.
  const bool making = [&] {
    if (slot.Previews() == nullptr) return false;
    for (const HeldJob& job : HeldJobs(printer)) {
      const PreviewState::Kind kind = slot.Previews()->Look(job.Id).State;
      if (kind == PreviewState::Kind::Unknown || kind == PreviewState::Kind::Making) return true;
    }
    return false;
  }();
  // Reloads every 5 seconds while something is changing; 0 turns reloading off.
  papplClientHTMLPrinterHeader(client, printer, Text(zh, "Operator"), busy || making ? 5 : 0,
                               nullptr, nullptr);
  if (status != nullptr)
    papplClientHTMLPrintf(client, "<div class=\"banner\">%s</div>\n", Text(zh, status));

  papplClientHTMLPuts(client, "<div class=\"row\"><div class=\"col-12\">\n");
  const std::string progress = slot.Printer().StatusText();
  papplClientHTMLPrintf(client, "<p>%s", Text(zh, "Printing: "));
  // A busy printer can have no progress text yet, just after the job's start; "starting" fills
  // that moment.
  Escaped(client, busy ? (progress.empty() ? std::string(Text(zh, "starting")) : progress)
                       : std::string(Text(zh, "idle")));
  papplClientHTMLPuts(client, "</p>\n");

  // Each button is a form of its own that posts back to this page. `action` must be one of the
  // names compared in the POST branch, and `label` a key of kChinese.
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
  // The action names the state wanted, not a toggle: sending "auto-release-on" twice leaves it on.
  button(slot.AutoRelease() ? "auto-release-off" : "auto-release-on",
         slot.AutoRelease() ? "Turn auto-release off" : "Turn auto-release on");

  HeldJobsSection(client, slot, zh);

  const std::vector<HistoryRecord> records = slot.Printer().RecentHistory(kHistoryRows);
  papplClientHTMLPuts(client, "<h2 class=\"title\">");
  papplClientHTMLPrintf(client,
                        "%s</h2>\n<table class=\"list\" summary=\"History\"><thead><tr><th>%s</th>"
                        "<th>%s</th><th>%s</th><th>%s</th><th>%s</th><th>%s</th></tr></thead>"
                        "<tbody>\n",
                        Text(zh, "Last jobs"), Text(zh, "End"), Text(zh, "Kind"), Text(zh, "Job"),
                        Text(zh, "User"), Text(zh, "Result"), Text(zh, "Bands"));
  // The history comes newest last and is walked backwards: jobs 5, 6, 7 are listed as 7, 6, 5.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    papplClientHTMLPuts(client, "<tr><td>");
    Escaped(client, it->EndTime);
    papplClientHTMLPuts(client, "</td><td>");
    Escaped(client, it->Kind);
    papplClientHTMLPuts(client, "</td><td>");
    // A nozzle check is recorded without an IPP job id and shows "-".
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

// Both callbacks receive the address of `slot` and reach the printer through slot.PapplPrinter(),
// so the slot must know its printer before the first request and stay in place as long as the
// resources exist.
void AddPrinterPages(pappl_printer_t* printer, PrinterSlot& slot) {
  char path[256];
  papplPrinterGetPath(printer, "operator", path, sizeof path);
  // PAPPL removes the printer's resources before the slot goes.
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", OperatorPage,
                                 &slot);
  papplSystemAddResourceCallback(papplPrinterGetSystem(printer), PreviewPath(printer).c_str(),
                                 "image/png", PreviewResource, &slot);
  papplPrinterAddLink(
      printer, "Operator", path,
      static_cast<pappl_loptions_t>(PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS));
}

}  // namespace halvex::server
