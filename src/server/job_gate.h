// SPDX-License-Identifier: Apache-2.0
#pragma once
// The hold for the cylinder and the order of the jobs of one printer.
//
// A rotary print needs its cylinder mounted first, so every job that arrives is held
// (job-hold-until indefinite) until the operator releases it: IPP Release-Job, the web page or
// `halvex-server release`. With the printer's auto-release on, jobs go by themselves.
//
// Without auto-release the printer holds new jobs (PAPPL's "hold new jobs"), so that no job
// starts before the gate has seen it. With auto-release it does not: PAPPL refuses streamed
// raster (PWG, Apple) while the printer holds new jobs, and prints it while the client sends.
// A job that arrives while nothing prints starts at once; PAPPL starts none while another
// prints, and the gate queues those that wait. When a job ends with another queued, the printer
// holds new jobs until that one has started, so that none arriving meanwhile starts before it.
//
// PAPPL starts the newest of the jobs that are pending, so jobs released together would print
// last first. The gate keeps the order: a job released while another prints is held again and
// queued; at the end of each job the oldest queued job is released (before PAPPL looks for the
// next job, so PAPPL starts it exactly once). Jobs print first in, first out, one at a time.
//
// The gate runs on a thread of its own: PAPPL's event callback only wakes it (PAPPL holds its
// locks while it reports an event, so the callback must not call back into it), and the thread
// also looks every 200 ms. It calls only printer and job functions of PAPPL, never the system's.
//
// When the server shuts down, the held jobs are canceled: PAPPL would otherwise wait a minute
// for them to end before it stops.

#include <pappl/pappl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "server/job_preview.h"
#include "server/server_printer.h"

namespace halvex::server {

inline constexpr const char* kHeldMessage =
    "Held until the cylinder is mounted: release the job to print it.";
inline constexpr const char* kQueuedMessage = "Released; waits for the jobs before it.";
// The nozzle check that the web page's test page asks for is a job of this type.
inline constexpr const char* kNozzleCheckFormat = "application/vnd.halvex-nozzle-check";

class HalvexServer;

// Wakes PAPPL's main loop (asleep in poll() for up to 30 s) so that it sees a shutdown at once.
void WakeMainLoop(pappl_system_t* system);

class PrinterSlot {
 public:
  PrinterSlot(std::unique_ptr<ServerPrinter> printer, bool autoRelease, HalvexServer* server);
  ~PrinterSlot();
  PrinterSlot(const PrinterSlot&) = delete;
  PrinterSlot& operator=(const PrinterSlot&) = delete;

  ServerPrinter& Printer() { return *printer_; }
  HalvexServer* Server() const { return server_; }
  pappl_printer_t* PapplPrinter() const { return pappl_; }

  // The PAPPL printer is made: new jobs are held from now on, and the gate starts.
  void Attach(pappl_printer_t* printer);
  // Before the PAPPL printer goes: the gate ends.
  void Detach();

  // Something happened to the printer or its jobs: look again soon.
  void Wake();

  bool AutoRelease() const { return autoRelease_; }
  // The printer setting, kept on disk (see KeepAutoReleaseIn) so that it outlasts a restart.
  void SetAutoRelease(bool on);
  // Reads the setting kept in `file` (when there is one) and keeps it there from now on.
  void KeepAutoReleaseIn(std::filesystem::path file);

  // The operator releases `jobId` (the oldest held job when 0). False when there is none.
  bool Release(int jobId, const char* user);

  // The print callback's last act before PAPPL ends its job: the oldest queued job is released
  // now, so that PAPPL's own look at the end of the job starts it (and only that look).
  void HandOverNext();
  // The first act of every job's callbacks: a hold of the printer kept for the hand-over to this
  // job ends.
  void JobStarts();

  // The previews of the held jobs, made from now on (before Attach). None until then.
  void StartPreviews(PreviewOptions options);
  const JobPreviews* Previews() const { return previews_.get(); }

 private:
  void Loop();
  void Pass();

  std::unique_ptr<ServerPrinter> printer_;
  std::atomic<bool> autoRelease_;
  HalvexServer* server_;
  std::filesystem::path autoReleaseFile_;
  std::unique_ptr<JobPreviews> previews_;
  pappl_printer_t* pappl_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool woken_ = false;
  bool stopping_ = false;
  std::thread thread_;
  // The gate's state, for the gate thread and the job's thread.
  std::mutex gateMutex_;
  std::set<int> known_;        // held jobs seen once
  std::set<int> clientHeld_;   // held at the client's request: only a release lets them go
  std::set<int> queue_;        // released (or auto-released), waiting for their turn
  std::set<int> ownHold_;      // held by the gate itself with job-hold-until, not by the client
  int handedOver_ = 0;         // released by HandOverNext, not yet started
  bool handOverHold_ = false;  // auto-release: the printer holds new jobs until it starts
  std::chrono::steady_clock::time_point idleSince_{};
  bool idle_ = false;
};

}  // namespace halvex::server
