// SPDX-License-Identifier: Apache-2.0
#include "server/job_gate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/halvex_server.h"
#include "server/job_values.h"
#include "server/picture_raster.h"

namespace halvex::server {

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(200);
// How long the printer must have been idle before the gate starts a job itself: PAPPL's end of
// the last job (which looks for the next job too) is over by then.
constexpr auto kIdleBeforeStart = std::chrono::milliseconds(300);

struct JobView {
  int Id = 0;
  ipp_jstate_t State = IPP_JSTATE_PENDING;
  bool Spooled = false;     // the document is all there
  bool HoldAsked = false;   // job-hold-until is set
  bool HoldReason = false;  // held on its own (job-hold-until), not only by the printer's hold
  bool NozzleCheck = false;
  bool BadValues = false;  // an operator value outside its range: refused, no need to wait
};

void Collect(pappl_job_t* job, void* data) {
  auto* jobs = static_cast<std::vector<JobView>*>(data);
  JobView v;
  v.Id = papplJobGetID(job);
  v.State = papplJobGetState(job);
  v.Spooled = papplJobGetFilename(job) != nullptr;
  v.HoldAsked = papplJobGetAttribute(job, "job-hold-until") != nullptr;
  v.HoldReason = (papplJobGetReasons(job) & PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED) != 0;
  const char* format = papplJobGetFormat(job);
  v.NozzleCheck = format != nullptr && std::strcmp(format, kNozzleCheckFormat) == 0;
  for (const JobValue& value : kJobValues) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, value.Name);
    if (attr == nullptr) continue;
    const int n = ippGetInteger(attr, 0);
    if (ippGetValueTag(attr) != IPP_TAG_INTEGER || n < value.Low || n > value.High)
      v.BadValues = true;
  }
  jobs->push_back(v);
}

// The value of the job's attribute `name` as PAPPL would hand it to the print: the job's own, or
// the printer's default.
std::string VendorText(pappl_job_t* job, ipp_t* driverAttrs, const char* name) {
  ipp_attribute_t* attr = papplJobGetAttribute(job, name);
  if (attr == nullptr && driverAttrs != nullptr)
    attr = ippFindAttribute(driverAttrs, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
  if (attr == nullptr) return {};
  char text[256];
  ippAttributeString(attr, text, sizeof text);
  return text;
}

// The page's width of a picture job: its media-col, its media, or the printer's default media.
double PageWidthMm(pappl_job_t* job, const pappl_pr_driver_data_t& driver) {
  if (ipp_attribute_t* col = papplJobGetAttribute(job, "media-col")) {
    ipp_attribute_t* size =
        ippFindAttribute(ippGetCollection(col, 0), "media-size", IPP_TAG_BEGIN_COLLECTION);
    ipp_attribute_t* x = size != nullptr ? ippFindAttribute(ippGetCollection(size, 0),
                                                            "x-dimension", IPP_TAG_INTEGER)
                                         : nullptr;
    if (x != nullptr) return ippGetInteger(x, 0) / 100.0;
  }
  if (ipp_attribute_t* media = papplJobGetAttribute(job, "media")) {
    if (pwg_media_t* pwg = pwgMediaForPWG(ippGetString(media, 0, nullptr)))
      return pwg->width / 100.0;
  }
  return driver.media_default.size_width / 100.0;
}

PreviewJob ReadPreviewJob(pappl_printer_t* printer, pappl_job_t* job) {
  PreviewJob p;
  p.Id = papplJobGetID(job);
  const char* file = papplJobGetFilename(job);
  const char* format = papplJobGetFormat(job);
  p.Document = file != nullptr ? file : "";
  p.Format = format != nullptr ? format : "";
  ipp_t* driverAttrs = papplPrinterGetDriverAttributes(printer);
  auto text = [&](const char* name) {
    std::string value = VendorText(job, driverAttrs, name);
    return value.empty() ? std::string("0") : value;
  };
  p.Values.UvLedIntervalText = text(kUvLedInterval.Name);
  p.Values.AddWhiteTimesText = text(kAddWhiteTimes.Name);
  const std::optional<long> feather = WholeNumber(text(kFeatherType.Name).c_str());
  p.Values.FeatherTypeIndex =
      feather && *feather >= kFeatherType.Low && *feather <= kFeatherType.High
          ? static_cast<int>(*feather)
          : -2;
  p.ImageMode = VendorText(job, driverAttrs, kImageModeAttr);
  ippDelete(driverAttrs);
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(printer, &driver);
  p.PageWidthMm = PageWidthMm(job, driver);
  return p;
}

// The printer holds new jobs exactly when auto-release is off. Without auto-release PAPPL's
// "Release Held New Jobs" ends the holding of new jobs too, and the cylinder still needs its hold
// for the jobs that come after. With auto-release the gate's queue keeps the order and the
// printer takes new jobs, so that PAPPL accepts streamed raster (it refuses it while the printer
// holds new jobs); a hold set by a client or kept from before is lifted, and so is the hold of a
// hand-over (`handOverHold`, see HandOverNext) once the job handed over has started or none is
// waiting to. `ownHold` gets the jobs the gate holds on their own here.
void MatchHold(pappl_printer_t* printer, bool autoRelease, std::vector<JobView>& jobs,
               std::set<int>& ownHold, bool& handOverHold) {
  const bool holding = papplPrinterIsHoldingNewJobs(printer);
  if (!autoRelease || !holding) {
    handOverHold = false;
    if (!autoRelease && !holding) papplPrinterHoldNewJobs(printer);
    return;
  }
  const bool starting = std::any_of(jobs.begin(), jobs.end(), [](const JobView& v) {
    return v.State == IPP_JSTATE_PENDING || v.State == IPP_JSTATE_PROCESSING ||
           v.State == IPP_JSTATE_STOPPED;
  });
  if (handOverHold && starting) return;
  handOverHold = false;
  // PAPPL's release of the hold would let every job it holds go at once, newest first: each
  // gets a hold of its own first and waits in the queue.
  for (JobView& v : jobs) {
    if (v.State != IPP_JSTATE_HELD || v.HoldReason) continue;
    pappl_job_t* job = papplPrinterFindJob(printer, v.Id);
    if (job != nullptr && papplJobHold(job, nullptr, "indefinite", 0)) {
      ownHold.insert(v.Id);
      v.HoldAsked = true;
      v.HoldReason = true;
    }
  }
  papplPrinterReleaseHeldNewJobs(printer, nullptr);
}

}  // namespace

// PAPPL's main loop sleeps in poll() for up to 30 s; a connection wakes it, so that it sees the
// shutdown at once.
void WakeMainLoop(pappl_system_t* system) {
  const int port = papplSystemGetHostPort(system);
  if (port <= 0) return;
  http_t* http =
      httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 0, 1000, nullptr);
  if (http != nullptr) httpClose(http);
}

PrinterSlot::PrinterSlot(std::unique_ptr<ServerPrinter> printer, bool autoRelease,
                         HalvexServer* server)
    : printer_(std::move(printer)), autoRelease_(autoRelease), server_(server) {}

PrinterSlot::~PrinterSlot() {
  Detach();
}

void PrinterSlot::StartPreviews(PreviewOptions options) {
  previews_ = std::make_unique<JobPreviews>(std::move(options));
}

void PrinterSlot::Attach(pappl_printer_t* printer) {
  pappl_ = printer;
  // Without auto-release every new job waits, whatever the client asked: the gate lets them go
  // in order. With it the printer does not hold new jobs (the gate's first pass lifts a hold
  // kept from before), so that PAPPL takes streamed raster.
  if (!autoRelease_) papplPrinterHoldNewJobs(printer);
  thread_ = std::thread([this] { Loop(); });
}

void PrinterSlot::Detach() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void PrinterSlot::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

void PrinterSlot::SetAutoRelease(bool on) {
  autoRelease_ = on;
  if (!autoReleaseFile_.empty()) {
    // Written whole and then renamed, so a crash never leaves half a setting (mode 0600 by the
    // server's umask and folder).
    const std::filesystem::path temporary = autoReleaseFile_.string() + ".new";
    if (std::FILE* out = std::fopen(temporary.c_str(), "w")) {
      const bool written = std::fputs(on ? "yes\n" : "no\n", out) >= 0;
      if (std::fclose(out) == 0 && written) {
        std::error_code ec;
        std::filesystem::rename(temporary, autoReleaseFile_, ec);
      }
    }
  }
  if (pappl_ != nullptr) {
    // At once, so that the printer takes (or refuses) streamed raster from the operator's answer
    // on, not from the gate's next look.
    std::lock_guard lock(gateMutex_);
    std::vector<JobView> jobs;
    papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
    MatchHold(pappl_, autoRelease_, jobs, ownHold_, handOverHold_);
  }
  Wake();
}

void PrinterSlot::KeepAutoReleaseIn(std::filesystem::path file) {
  if (std::FILE* in = std::fopen(file.c_str(), "r")) {
    char text[8] = {};
    if (std::fgets(text, sizeof text, in) != nullptr)
      autoRelease_ = std::strncmp(text, "yes", 3) == 0;
    std::fclose(in);
  }
  autoReleaseFile_ = std::move(file);
}

bool PrinterSlot::Release(int jobId, const char* user) {
  std::vector<JobView> jobs;
  papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
  std::sort(jobs.begin(), jobs.end(),
            [](const JobView& a, const JobView& b) { return a.Id < b.Id; });
  for (const JobView& v : jobs) {
    if (v.State != IPP_JSTATE_HELD || !v.Spooled) continue;
    if (jobId != 0 && v.Id != jobId) continue;
    pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id);
    if (job == nullptr) continue;
    // Released jobs are the gate's to start; it sees this one pending and queues it if needed.
    const bool released = papplJobRelease(job, user);
    Wake();
    return released;
  }
  return false;
}

void PrinterSlot::Loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kLookInterval, [this] { return woken_ || stopping_; });
    if (stopping_) break;
    woken_ = false;
    lock.unlock();
    Pass();
    lock.lock();
  }
}

void PrinterSlot::HandOverNext() {
  std::lock_guard lock(gateMutex_);
  // With auto-release the printer does not hold new jobs, and a job spooled from now until
  // PAPPL's look at the end of this job would be pending: PAPPL would start it (the newest
  // pending job) before the one handed over. So the printer holds new jobs until the job handed
  // over starts (JobStarts), or at once no longer when there is none.
  if (autoRelease_ && !papplPrinterIsHoldingNewJobs(pappl_)) {
    papplPrinterHoldNewJobs(pappl_);
    handOverHold_ = true;
  }
  // Jobs that came while this one printed and that the gate has not queued yet are pending:
  // they join the queue first, so that the oldest goes next.
  std::vector<JobView> jobs;
  papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
  for (const JobView& v : jobs) {
    if (v.State != IPP_JSTATE_PENDING) continue;
    pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id);
    if (job != nullptr && papplJobHold(job, nullptr, "indefinite", 0)) {
      papplJobSetMessage(job, "%s", kQueuedMessage);
      known_.insert(v.Id);
      ownHold_.insert(v.Id);
      clientHeld_.erase(v.Id);
      queue_.insert(v.Id);
    }
  }
  handedOver_ = 0;
  while (!queue_.empty()) {
    const int next = *queue_.begin();
    queue_.erase(queue_.begin());
    pappl_job_t* job = papplPrinterFindJob(pappl_, next);
    // The printer is still processing this job: PAPPL starts the released one at its end.
    if (job != nullptr && papplJobRelease(job, nullptr)) {
      handedOver_ = next;
      return;
    }
  }
  if (handOverHold_) {
    handOverHold_ = false;
    jobs.clear();
    papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
    MatchHold(pappl_, autoRelease_, jobs, ownHold_, handOverHold_);
  }
}

void PrinterSlot::JobStarts() {
  std::lock_guard lock(gateMutex_);
  if (!handOverHold_) return;
  // This job is PAPPL's processing job now: no other starts before its end, so the printer
  // takes new jobs (and streamed raster) again.
  handOverHold_ = false;
  std::vector<JobView> jobs;
  papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
  MatchHold(pappl_, autoRelease_, jobs, ownHold_, handOverHold_);
}

void PrinterSlot::Pass() {
  std::lock_guard lock(gateMutex_);
  std::vector<JobView> jobs;
  papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
  std::sort(jobs.begin(), jobs.end(),
            [](const JobView& a, const JobView& b) { return a.Id < b.Id; });

  // Forget the jobs that have ended.
  auto active = [&jobs](int id) {
    return std::any_of(jobs.begin(), jobs.end(), [id](const JobView& v) { return v.Id == id; });
  };
  for (std::set<int>* ids : {&known_, &clientHeld_, &queue_, &ownHold_})
    std::erase_if(*ids, [&](int id) { return !active(id); });
  if (previews_) {
    std::set<int> ids;
    for (const JobView& v : jobs) ids.insert(v.Id);
    previews_->KeepOnly(ids);
    // The operator sees what a held job will lay before releasing it.
    for (const JobView& v : jobs) {
      if (v.State != IPP_JSTATE_HELD || !v.Spooled || v.NozzleCheck || previews_->Wanted(v.Id))
        continue;
      if (pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id))
        previews_->Want(ReadPreviewJob(pappl_, job));
    }
  }

  pappl_system_t* system = papplPrinterGetSystem(pappl_);
  if (server_ != nullptr && server_->TerminateRequested() && !papplSystemIsShutdown(system)) {
    papplSystemShutdown(system);
    WakeMainLoop(system);
  }
  if (papplSystemIsShutdown(system)) {
    // Held and queued jobs would keep PAPPL waiting a minute; a printing job stops as a cancel
    // stops it, so the printer still gets the end of the job.
    for (const JobView& v : jobs) {
      if (v.State > IPP_JSTATE_PROCESSING && v.State != IPP_JSTATE_STOPPED) continue;
      if (pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id)) {
        if (v.State != IPP_JSTATE_PROCESSING)
          papplJobSetMessage(job, "The server shut down before the job was printed.");
        papplJobCancel(job);
      }
    }
    return;
  }

  MatchHold(pappl_, autoRelease_, jobs, ownHold_, handOverHold_);

  bool printing = false;
  std::vector<int> pending;
  for (const JobView& v : jobs) {
    if (v.State == IPP_JSTATE_PROCESSING || v.State == IPP_JSTATE_STOPPED) printing = true;
    if (v.State == IPP_JSTATE_PENDING) pending.push_back(v.Id);
    if (v.State != IPP_JSTATE_HELD || !v.Spooled) continue;
    if (known_.insert(v.Id).second) {
      pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id);
      if (job == nullptr) continue;
      if (v.NozzleCheck || v.BadValues) {
        // Asked for at the printer's own page, it needs no cylinder; with values the print
        // step refuses, it is told so at once.
        queue_.insert(v.Id);
      } else if (v.HoldAsked && !ownHold_.contains(v.Id)) {
        clientHeld_.insert(v.Id);
      } else if (!autoRelease_) {
        papplJobHold(job, nullptr, "indefinite", 0);
        papplJobSetMessage(job, "%s", kHeldMessage);
      } else {
        queue_.insert(v.Id);
      }
    } else if (autoRelease_ && !clientHeld_.contains(v.Id)) {
      queue_.insert(v.Id);
    }
  }

  // Released by someone (a client's Release-Job, the web page, PAPPL's release of held new
  // jobs) while a job prints: held again and queued, so the oldest goes next. While nothing
  // prints a pending job is left alone: PAPPL may already be starting it (its state turns
  // processing only once its thread runs), and a second look would start it twice.
  if (handedOver_ != 0 && std::find(pending.begin(), pending.end(), handedOver_) == pending.end())
    handedOver_ = 0;
  if (printing) {
    idle_ = false;
    for (const int id : pending) {
      if (id == handedOver_) continue;
      pappl_job_t* job = papplPrinterFindJob(pappl_, id);
      if (job == nullptr) continue;
      if (papplJobHold(job, nullptr, "indefinite", 0)) {
        papplJobSetMessage(job, "%s", kQueuedMessage);
        known_.insert(id);
        ownHold_.insert(id);
        clientHeld_.erase(id);
        queue_.insert(id);
      }
    }
    return;
  }
  if (!pending.empty()) {
    idle_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!idle_) {
    idle_ = true;
    idleSince_ = now;
  }
  if (now - idleSince_ < kIdleBeforeStart) return;
  while (!queue_.empty()) {
    const int next = *queue_.begin();
    queue_.erase(queue_.begin());
    pappl_job_t* job = papplPrinterFindJob(pappl_, next);
    if (job != nullptr && papplJobRelease(job, nullptr)) break;
  }
}

}  // namespace halvex::server
