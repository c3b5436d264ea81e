// SPDX-License-Identifier: Apache-2.0
#pragma once
// The composition root: the one owner of all job state. A front end builds one PrintSystem over
// its seams (USB port, clock, operator panel); tests build their own over a virtual printer and
// a virtual clock. There are no globals.
//
// The operator's commands are here so both front ends run the same checks: OpenJobFile (Open
// File), and through Control() Connect, Print, Nozzle Check and the FullChannelMask commands.
// Devices() is what the last device scan found.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/print_job.h"
#include "jobs/job_control.h"
#include "jobs/job_journal.h"
#include "jobs/job_sequences.h"
#include "link/device_scan.h"
#include "link/printer_link.h"
#include "link/usb_port.h"
#include "raster/mask_generator.h"
#include "raster/raster_buffers.h"
#include "raster/raster_pipeline.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex {

// What opening a print file gave: whether it could be opened, the rejection message when it was
// judged unprintable, and the five texts shown for it (also for a rejected file).
struct OpenFileResult {
  bool Opened = false;
  // Why it could not be opened ("no such file", "it is a folder, not a regular file", ...).
  std::string OpenError;
  std::optional<std::string> Rejection;
  JobSummary Summary;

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
  // missing. The front end calls it once at start.
  void LoadSettings();

  // The operator's Open File on a chosen path: opens the job file, reads and judges its header,
  // formats the five texts and closes the file. The resolution message, when there is one, goes
  // to the operator panel; the rejection message is returned for the front end to show. A file
  // that cannot be opened gives Opened false and no texts. Only while idle: the job file and the
  // job record belong to a running worker: while one runs, nothing is read and Opened is false.
  OpenFileResult OpenJobFile(const std::filesystem::path& path);

  // The path a Print opens: the last path chosen at Open File, emptied when that file was
  // rejected. A path that could not be opened stays, and Print then finds no file to open.
  const std::filesystem::path& JobFilePath() const { return jobFilePath_; }

  // Stop: the running job or nozzle check stops at its next band boundary or inside the wait it
  // is in, and ends with its end steps. False when no worker runs. Any thread.
  bool RequestStop() { return control_.RequestStop(); }

  // The job history: where every job's record goes (empty, the default: nowhere). The front
  // ends set it once at start (usually DefaultHistoryPath()).
  void SetHistoryPath(std::filesystem::path path) { journal_.SetHistoryPath(std::move(path)); }
  JobJournal& Journal() { return journal_; }
  // The front end ends around the running worker: its record says so.
  void RecordInterruptedJob() { journal_.Interrupted(); }

  // Connect, Print, Nozzle Check, FullChannelMask, WorkerIdle, the last job's outcome.
  JobControl& Control() { return control_; }
  const JobControl& Control() const { return control_; }
  // The device list, speed text and LinkSpeedOk of the last scan.
  const DeviceScan& Devices() const { return devices_; }
  DeviceScan& Devices() { return devices_; }

  PrintJob& Job() { return job_; }
  RasterBuffers& Buffers() { return buffers_; }
  JobFile& File() { return jobFile_; }
  StepTable& Steps() { return steps_; }
  JobHeaderReader& HeaderReader() { return headerReader_; }
  BandReader& Bands() { return bandReader_; }
  PassGeometry& Geometry() { return geometry_; }
  BlankBandTest& BlankTest() { return blankTest_; }
  RasterPipeline& Pipeline() { return pipeline_; }
  PrinterLink& Link() { return link_; }
  JobSequences& Sequences() { return sequences_; }
  UsbPort& Port() { return port_; }
  Clock& SystemClock() { return clock_; }
  OperatorPanel& Panel() { return panel_; }
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }

 private:
  void WireJournal();

  std::unique_ptr<UsbPort> noPrinter_;  // only without a port of the front end
  UsbPort& port_;
  Clock& clock_;
  OperatorPanel& panel_;
  std::filesystem::path settingsPath_;
  PrintJob job_;
  RasterBuffers buffers_{job_};
  JobFile jobFile_;
  StepTable steps_;
  std::filesystem::path jobFilePath_;

  StepSettings stepSettings_{steps_, settingsPath_};
  JobHeaderReader headerReader_{jobFile_, job_, panel_};
  BandReader bandReader_{jobFile_, job_, buffers_};
  PassGeometry geometry_{job_, steps_};
  BlankBandTest blankTest_{job_, buffers_};
  MaskGenerator masks_;
  RasterPipeline pipeline_{job_, buffers_, geometry_, masks_};
  PrinterLink link_{port_, clock_, job_, buffers_, pipeline_, panel_};
  DeviceScan devices_{port_, panel_};
  std::atomic<bool> workerIdle_{true};
  JobJournal journal_{job_, link_, clock_};
  JobSequences sequences_{job_,       buffers_,  jobFile_,   headerReader_, bandReader_,
                          blankTest_, geometry_, masks_,     pipeline_,     link_,
                          panel_,     clock_,    workerIdle_};
  // Last, so it is destroyed first: its destructor waits for the worker that uses the rest.
  JobControl control_{job_, jobFile_, geometry_, devices_, sequences_, panel_, workerIdle_};
};

}  // namespace halvex
