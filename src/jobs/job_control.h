// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator's Connect, Print and Nozzle Check steps, without their user interface, so the
// window and the command line run the same checks and refusals: the idle check, the device scan
// with open-first cleared and LinkSpeedOk, the job file, the operator's values, the pass
// geometry, and the worker thread that runs the sequence. Runs on the front end's thread; the
// worker hands the front end back through the operator panel.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/decimal_text.h"
#include "common/operator_panel.h"
#include "jobfile/job_file.h"
#include "jobfile/print_job.h"
#include "jobs/job_journal.h"
#include "jobs/job_sequences.h"
#include "link/device_scan.h"
#include "settings/pass_geometry.h"

namespace halvex {

inline constexpr std::string_view kPrintBusyMessage =
    "There has one task not print finished, please close this program and restart to print "
    "again!";
inline constexpr std::string_view kNozzleCheckBusyMessage =
    "Wait please until the task is printed!";
inline constexpr std::string_view kConnectCableMessage = "Please connect the USB cable.";
inline constexpr std::string_view kOpenFileFirstMessage = "Please Open.prn file first.";
// Both values reach the printer as one byte, and AddWhiteTimes also counts hand-overs.
inline constexpr std::string_view kUvLedIntervalRangeMessage =
    "UV LED Interval must be a whole number from 0 to 255.";
inline constexpr std::string_view kAddWhiteTimesRangeMessage =
    "Add White Times must be a whole number from 0 to 255.";

// What the operator typed and chose for a print: the texts of the UV LED Interval and Add White
// Times edits and the FeatherType list's selected index (-1 when nothing is selected).
struct PrintRequest {
  std::string UvLedIntervalText{};
  std::string AddWhiteTimesText = "0";
  int FeatherTypeIndex = 0;
};

enum class StartResult : uint8_t {
  Started,
  Busy,       // a worker runs
  NoPrinter,  // no printer, or only a full-speed one
  NoFile,     // no accepted job file, or it cannot be opened any more
  BadValues,  // AddWhiteTimes or UvLedInterval outside 0 to 255, or a geometry that does not fit
};

class JobControl {
 public:
  // `workerIdle` is the WorkerIdle flag that `sequences` sets at their end.
  JobControl(PrintJob& job, JobFile& file, PassGeometry& geometry, DeviceScan& devices,
             JobSequences& sequences, OperatorPanel& panel, std::atomic<bool>& workerIdle);
  // Waits for a worker that is still running (a front end that must not wait ends the process
  // instead, which abandons the worker as closing the window does).
  ~JobControl();
  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // Connect: a device scan with open-first set, only when idle.
  void Connect();
  // The quiet scan that follows a printer plugged in or removed: open-first cleared, so no
  // message when there is none. Only when idle; false (nothing scanned) while a worker runs.
  bool RefreshDevices();
  // Print of the job file at `jobFilePath` (empty when no file has been accepted). Refusals are
  // shown on the panel and returned; on Started the worker runs RunPrintJob.
  StartResult StartPrint(const PrintRequest& request, const std::filesystem::path& jobFilePath);
  // Nozzle Check; on Started the worker runs RunNozzleCheck.
  StartResult StartNozzleCheck();

  // Stop: asks the running worker to stop at its next band boundary or inside the wait it is
  // in. False (and nothing happens) when no worker runs. Any thread.
  bool RequestStop();

  // Where the steps record their refusals and the workers their ends (none: no record). Set
  // before the first step.
  void SetJournal(JobJournal* journal) { journal_ = journal; }

  // The commands without a control: FullChannelMask := 0 or 1.
  void SetFullChannelMask(uint8_t value) { job_.FullChannelMask.store(value ? 1 : 0); }

  // WorkerIdle: true while no worker runs. The worker sets it as its last state change.
  bool IsIdle() const { return workerIdle_.load(std::memory_order_acquire); }
  // True once a worker has been started: from then on the printer may have been sent something.
  bool WorkerStarted() const { return workerStarted_.load(std::memory_order_acquire); }
  // Waits until the worker thread has ended (at once when none was started).
  void WaitForWorker();
  // How the last print job or nozzle check ended; read it once the system is idle again.
  JobOutcome LastOutcome() const { return lastOutcome_.load(std::memory_order_acquire); }

 private:
  template <typename Body>
  void StartWorker(Body body);
  void Refuse(std::string_view kind, const std::filesystem::path& file,
              const HistoryOperatorValues& values, std::string_view message);

  PrintJob& job_;
  JobFile& file_;
  PassGeometry& geometry_;
  DeviceScan& devices_;
  JobSequences& sequences_;
  OperatorPanel& panel_;
  std::atomic<bool>& workerIdle_;
  JobJournal* journal_ = nullptr;
  std::atomic<JobOutcome> lastOutcome_{JobOutcome::None};
  std::atomic<bool> workerStarted_{false};
  std::thread worker_;
};

}  // namespace halvex
