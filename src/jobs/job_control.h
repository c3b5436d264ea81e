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
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobs/job_commands.h"
#include "jobs/job_journal.h"
#include "jobs/job_sequences.h"
#include "link/device_scan.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex {

class JobControl {
 public:
  // `workerIdle` is the WorkerIdle flag that `sequences` sets at their end. `header` is the
  // reader of the last Open File, whose header part a Print is judged by.
  // `journal` records the steps' refusals and the workers' ends; one without a history path
  // records nothing.
  JobControl(const JobHeaderReader& header, const StepTable& steps, JobFile& file,
             DeviceScan& devices, JobSequences& sequences, OperatorPanel& panel,
             std::atomic<bool>& workerIdle, JobJournal& journal);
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

  // The commands without a control: FullChannelMask := 0 or 1. Any thread; a job takes the value
  // when it starts (Print, Nozzle Check), so a change reaches the next job.
  void SetFullChannelMask(uint8_t value) { fullChannelMask_.store(value ? 1 : 0); }
  uint8_t FullChannelMask() const { return fullChannelMask_.load(); }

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

  const JobHeaderReader& header_;
  const StepTable& steps_;
  JobFile& file_;
  DeviceScan& devices_;
  JobSequences& sequences_;
  OperatorPanel& panel_;
  std::atomic<bool>& workerIdle_;
  JobJournal& journal_;
  // The operator's switch; the window may flip it at any time.
  std::atomic<uint8_t> fullChannelMask_{0};
  std::atomic<JobOutcome> lastOutcome_{JobOutcome::None};
  std::atomic<bool> workerStarted_{false};
  std::thread worker_;
};

}  // namespace halvex
