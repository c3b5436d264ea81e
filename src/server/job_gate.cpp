#include "server/job_gate.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace halvex::server {

namespace {

constexpr auto kLookInterval = std::chrono::milliseconds(200);

struct JobView {
  int Id = 0;
  ipp_jstate_t State = IPP_JSTATE_PENDING;
  bool Spooled = false;    // the document is all there
  bool HoldAsked = false;  // job-hold-until is set
  bool NozzleCheck = false;
};

void Collect(pappl_job_t* job, void* data) {
  auto* jobs = static_cast<std::vector<JobView>*>(data);
  JobView v;
  v.Id = papplJobGetID(job);
  v.State = papplJobGetState(job);
  v.Spooled = papplJobGetFilename(job) != nullptr;
  v.HoldAsked = papplJobGetAttribute(job, "job-hold-until") != nullptr;
  const char* format = papplJobGetFormat(job);
  v.NozzleCheck = format != nullptr && std::strcmp(format, kNozzleCheckFormat) == 0;
  jobs->push_back(v);
}

}  // namespace

PrinterSlot::PrinterSlot(std::unique_ptr<ServerPrinter> printer, bool autoRelease,
                         HalvexServer* server)
    : printer_(std::move(printer)), autoRelease_(autoRelease), server_(server) {}

PrinterSlot::~PrinterSlot() {
  Detach();
}

void PrinterSlot::Attach(pappl_printer_t* printer) {
  pappl_ = printer;
  // Every new job waits, whatever the client asked: the gate lets them go in order.
  papplPrinterHoldNewJobs(printer);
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
  Wake();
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

void PrinterSlot::Pass() {
  std::vector<JobView> jobs;
  papplPrinterIterateActiveJobs(pappl_, Collect, &jobs, 1, 0);
  std::sort(jobs.begin(), jobs.end(),
            [](const JobView& a, const JobView& b) { return a.Id < b.Id; });

  // Forget the jobs that have ended.
  auto active = [&jobs](int id) {
    return std::any_of(jobs.begin(), jobs.end(), [id](const JobView& v) { return v.Id == id; });
  };
  for (std::set<int>* ids : {&known_, &clientHeld_, &queue_})
    std::erase_if(*ids, [&](int id) { return !active(id); });

  if (papplSystemIsShutdown(papplPrinterGetSystem(pappl_))) {
    for (const JobView& v : jobs) {
      if (v.State != IPP_JSTATE_HELD && v.State != IPP_JSTATE_PENDING) continue;
      if (pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id)) {
        papplJobSetMessage(job, "The server shut down before the job was printed.");
        papplJobCancel(job);
      }
    }
    return;
  }

  bool printing = false;
  std::vector<int> pending;
  for (const JobView& v : jobs) {
    if (v.State == IPP_JSTATE_PROCESSING || v.State == IPP_JSTATE_STOPPED) printing = true;
    if (v.State == IPP_JSTATE_PENDING) pending.push_back(v.Id);
    if (v.State != IPP_JSTATE_HELD || !v.Spooled) continue;
    if (known_.insert(v.Id).second) {
      pappl_job_t* job = papplPrinterFindJob(pappl_, v.Id);
      if (job == nullptr) continue;
      if (v.NozzleCheck) {
        // Asked for at the printer's own page: it needs no cylinder.
        queue_.insert(v.Id);
      } else if (v.HoldAsked) {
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

  // Released by someone: a client's Release-Job, the web page, PAPPL's release of held new jobs.
  int keep = 0;
  if (!printing && !pending.empty() && (queue_.empty() || pending.front() < *queue_.begin()))
    keep = pending.front();
  for (const int id : pending) {
    if (id == keep) continue;
    pappl_job_t* job = papplPrinterFindJob(pappl_, id);
    if (job == nullptr) continue;
    if (papplJobHold(job, nullptr, "indefinite", 0)) {
      papplJobSetMessage(job, "%s", kQueuedMessage);
      clientHeld_.erase(id);
      queue_.insert(id);
    }
  }
  if (printing) return;
  if (keep != 0) {
    // PAPPL starts it (the release already asked it to look); this makes sure it does.
    if (pappl_job_t* job = papplPrinterFindJob(pappl_, keep)) papplJobRelease(job, nullptr);
    return;
  }
  while (!queue_.empty()) {
    const int next = *queue_.begin();
    queue_.erase(queue_.begin());
    pappl_job_t* job = papplPrinterFindJob(pappl_, next);
    if (job != nullptr && papplJobRelease(job, nullptr)) break;
  }
}

}  // namespace halvex::server
