// SPDX-License-Identifier: Apache-2.0
#pragma once
// The composition root: the one owner of all job state, and of the job's plan, which the
// sequences build when a job starts and every stage reads. A front end builds one PrintSystem over
// its seams (USB port, clock, operator panel); tests build their own over a virtual printer and
// a virtual clock. There are no globals.
//
// The operator's commands are here so every front end runs the same checks: Open File, Connect,
// Print, Nozzle Check, Stop and the FullChannelMask commands; beside them the device list, the
// running job's progress, the printer's answer watch, the job history, the last job's record and
// its plan, read-only. The core's parts stay inside: this header names none of the raster or
// link internals, and hands out no part; the device list (a read-only view) and the operator's
// stop are the two link objects a front end is given.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "history/job_history.h"
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobs/job_commands.h"
#include "link/usb_port.h"

namespace halvex {

class DeviceScan;
class StopRequest;

// What opening a print file gave: whether it could be opened, the rejection message when it was
// judged unprintable, and the five texts shown for it (also for a rejected file).
struct OpenFileResult {
  bool Opened = false;
  // Why it could not be opened ("no such file", "it is a folder, not a regular file", ...).
  std::string OpenError;
  std::optional<std::string> Rejection;
  JobSummary Summary;
  // The header part of a plan as the file reads (JobHeaderReader::Header()): the header values
  // and what follows from them.
  JobPlan Header;

  bool Accepted() const { return Opened && !Rejection; }
};

class PrintSystem {
 public:
  // `port` is the printer's USB seam (libusb or the virtual printer); `clock` is the link's.
  PrintSystem(UsbPort& port, Clock& clock, OperatorPanel& panel,
              std::filesystem::path settingsPath);
  // Without a printer: every device scan finds none, so Print and Nozzle Check are refused.
  // For front ends that only read files (halvex-cli info).
  PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath);
  PrintSystem(const PrintSystem&) = delete;
  PrintSystem& operator=(const PrintSystem&) = delete;
  // Waits for a running worker; a front end that must not wait ends the process instead.
  ~PrintSystem();

  // Reads the step table from the settings file, or writes the file with the defaults when it is
  // missing. The front end calls it once at start; calling it again reads the file again.
  void LoadSettings();

  // The operator's Open File on a chosen path: opens the job file, reads and judges its header,
  // formats the five texts and closes the file. The resolution message, when there is one, goes
  // to the operator panel; the rejection message is returned for the front end to show. A file
  // that cannot be opened gives Opened false and no texts. While a worker runs, the job file, the
  // header reader and the plan are its own: the file is read apart from them, and the running
  // job goes on with its file; the new one is what the next Print prints.
  OpenFileResult OpenJobFile(const std::filesystem::path& path);
  // The path a Print opens: the last path chosen at Open File, emptied when that file was
  // rejected. A path that could not be opened stays, and Print then finds no file to open.
  const std::filesystem::path& JobFilePath() const { return jobFilePath_; }
  // Why the job file could not be opened at the last Print (or Open File while idle); empty
  // when it opened.
  std::string JobFileError() const;

  // Connect: a device scan with open-first set, only when idle.
  void Connect();
  // The quiet scan that follows a printer plugged in or removed; false (nothing scanned) while a
  // worker runs.
  bool RefreshDevices();
  // The device list, speed text and LinkSpeedOk of the last scan (link/device_scan.h).
  const DeviceScan& Devices() const;

  // Print of the job file at `jobFilePath` with the operator's values, and Nozzle Check.
  // Refusals are shown on the panel, recorded in the history and returned; on Started the
  // worker runs the job and hands the front end back through the panel.
  StartResult StartPrint(const PrintRequest& request, const std::filesystem::path& jobFilePath);
  StartResult StartNozzleCheck();
  // Stop: the running job or nozzle check stops at its next band boundary or inside the wait it
  // is in, and ends with its end steps. False when no worker runs. Any thread.
  bool RequestStop();
  // The operator's stop as a panel waits on it: a worker held by a message is let go at a stop.
  StopRequest& Stop();
  // The commands without a control: FullChannelMask := 0 or 1. A job takes the switch as it
  // stands when it starts; FullChannelMask() is its value now.
  void SetFullChannelMask(uint8_t value);
  uint8_t FullChannelMask() const;

  // WorkerIdle: true while no worker runs.
  bool IsIdle() const;
  // True once a worker has been started: from then on the printer may have been sent something.
  bool WorkerStarted() const;
  // Waits until the worker thread has ended (at once when none was started).
  void WaitForWorker();
  // How the last print job or nozzle check ended; read it once the system is idle again.
  JobOutcome LastOutcome() const;

  // The running or last job: bands handed over, the time left (nothing while estimating and
  // during a nozzle check; any thread), and why it failed (NoAnswer, ReadFailed; else empty).
  uint32_t BandsHandedOver() const;
  std::optional<int64_t> TimeLeftUs() const;
  std::string FailureMessage() const;
  // The plan of the running or last job or nozzle check, read-only: the header read, the
  // operator's values, the geometry. All zero before the first job.
  const JobPlan& Plan() const;

  // The printer's answer watch (link/printer_link.h), as a front end sets and reads it.
  // How long the printer may leave its answer unchanged before a job ends as not answering (0,
  // the default: no limit).
  void SetAnswerLimitMs(int64_t limitMs);
  // An operator answers the recovery's messages (the window): the time a message stays open is
  // not counted as the printer's silence.
  void SetOperatorAtHand(bool atHand);
  // The watch ended the running or last job: the printer stopped answering. Any thread.
  bool PrinterStoppedAnswering() const;
  // When the printer's answer last changed, on the link's clock; the job's start counts as a
  // change. Any thread.
  int64_t LastAnswerChangeUs() const;
  // How often the link has resumed a printer that did not get ready in time (0x87 after a
  // reopen), since the system was built. Any thread.
  uint64_t ReadyResumes() const;
  // The link's clock, the one given at construction.
  Clock& SystemClock();

  // The job history: where every job's record goes (empty, the default: nowhere). The front
  // ends set it once at start (usually DefaultHistoryPath()).
  void SetHistoryPath(std::filesystem::path path);
  std::filesystem::path HistoryPath() const;
  // Where the next records come from (a network front end's job id and user); kept until set
  // again.
  void SetJobOrigin(std::optional<int32_t> ippJobId, std::string user);
  // A print file refused before any step: its record says why it did not print.
  void RecordRefusedFile(const std::filesystem::path& file, const HistoryOperatorValues& values,
                         std::string_view message);
  // The front end ends around the running worker: its record says so.
  void RecordInterruptedJob();
  // The last record closed (ended, refused or interrupted), written or not.
  std::optional<HistoryRecord> LastRecord() const;
  // Why the last append to the history failed; empty after one that worked.
  std::string HistoryError() const;

 private:
  struct Parts;
  std::unique_ptr<UsbPort> noPrinter_;  // only without a port of the front end
  std::unique_ptr<Parts> parts_;
  std::filesystem::path jobFilePath_;
};

}  // namespace halvex
