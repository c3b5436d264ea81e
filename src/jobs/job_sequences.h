// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two worker sequences: a print job carries one opened job file from the first command to
// the last (set-up, band loop with blank skips, tail bands, end of job); a nozzle check prints
// the test pattern as one band in one unidirectional pass. Both run on the worker thread that
// PrintSystem starts, build the job's plan as they start (into the one plan every stage reads),
// own the buffers, the job file and the link while they run, send the feed steps, report progress
// through the operator panel and, as their last acts, set WorkerIdle and hand the front end back.
//
// The operator's stop (Stop(), requested from the front end's thread) is honoured at every band
// boundary and, through the link, inside every wait: no band is composed or sent after it, and
// the job goes through its end steps (status drain, file closed, 0xAA, progress 0, idle), so
// the printer always receives its 0xAA.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "jobs/job_commands.h"
#include "jobs/job_journal.h"
#include "jobs/time_left.h"
#include "link/printer_link.h"
#include "raster/mask_generator.h"
#include "raster/raster_pipeline.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"

namespace halvex {

// The feed step of a nozzle check, in Y motor steps.
inline constexpr int32_t kNozzleCheckFeedStep = 1000;

class JobSequences {
 public:
  // `plan` is the plan every stage reads: the sequences build it when a job starts, through
  // `geometry`, which is wired over the same plan.
  JobSequences(JobPlan& plan, RasterBuffers& buffers, JobFile& file, JobHeaderReader& header,
               BandReader& bands, BlankBandCheck& blankCheck, PassGeometry& geometry,
               MaskGenerator& masks, RasterPipeline& pipeline, PrinterLink& link,
               OperatorPanel& panel, Clock& clock, std::atomic<bool>& workerIdle,
               JobJournal& journal);
  JobSequences(const JobSequences&) = delete;
  JobSequences& operator=(const JobSequences&) = delete;

  // The operator's values the next print job takes (the Print step's). Set before it starts.
  void SetOperatorValues(const OperatorValues& values) { operatorValues_ = values; }

  // The print job over the opened job file. Before its first transfer it reads the header again,
  // builds the job's plan from it and the operator's values, and runs the file checks and the
  // geometry check; a file that no longer passes them is refused with the message, nothing is
  // sent and the file is closed.
  JobOutcome RunPrintJob();
  // The stages of a band whose source window is ready: composition, masks (a fresh band mask
  // table for a band of the band loop), packing, the AddWhiteTimes low-channel hand-overs and
  // the band's own hand-over. True when the band's own pass command was answered: the band is
  // printed. Nothing at all once a stop was requested.
  bool ProcessBand(bool mainBand);
  // The nozzle check; its plan takes PassCount and ImageMode as the last file read left them,
  // and the check's own width. Completed, or Stopped.
  JobOutcome RunNozzleCheck();

  // Bands handed over to the printer since the last job or nozzle check started (every hand-over
  // of a band with AddWhiteTimes counts once per band). Read by the front ends' progress.
  uint32_t BandsHandedOver() const { return bandsHandedOver_.load(std::memory_order_relaxed); }

  // The operator's stop of the running sequence (the link's); any thread.
  StopRequest& Stop() { return link_.Stop(); }
  // The print job's time left, from its band times so far; nothing while estimating (until two
  // bands are printed) and during a nozzle check. Any thread.
  std::optional<int64_t> TimeLeftUs() const;

  // Why the last job or nozzle check failed (NoAnswer, ReadFailed): the message its record
  // carries. Empty after any other end. Read it once the system is idle again.
  const std::string& FailureMessage() const { return failure_; }

 private:
  // False when a stop ended the set-up.
  bool SendSetUpCommands();
  // False when a stop ended the skip feed.
  bool FeedOverSkippedRows();
  void RunBandLoop();
  void RunTailBands();
  void EndJob(JobOutcome outcome);
  // The outcome of a job whose band loop and tail are over (or were given up).
  JobOutcome OutcomeNow() const;
  void HandBack();
  // One band slot is over: printed or skipped as blank (a band stopped or aborted part-way is
  // neither).
  void BandSlotDone(bool printed);
  // Sends `feedStep` (0x62, 0x90) and keeps it as the feed step sent last.
  void SendFeedStep(int32_t feedStep);
  // The step table's feed step for the plan; a plan without a table row sends the last again.
  void SendTableFeedStep();
  bool Stopped() const { return link_.StopRequested(); }
  // The band's bytes in the transfer buffer: its transfer columns x 360.
  std::span<const uint8_t> TransferBand() const;

  JobPlan& plan_;
  RasterBuffers& buffers_;
  JobFile& file_;
  JobHeaderReader& header_;
  BandReader& bands_;
  BlankBandCheck& blankCheck_;
  PassGeometry& geometry_;
  MaskGenerator& masks_;
  RasterPipeline& pipeline_;
  PrinterLink& link_;
  OperatorPanel& panel_;
  Clock& clock_;
  std::atomic<bool>& workerIdle_;
  std::atomic<uint32_t> bandsHandedOver_{0};
  // Where the sequences record their ends; one without a history path records nothing.
  JobJournal& journal_;
  OperatorValues operatorValues_;
  // The feed step sent last, on the worker's thread.
  int32_t feedStep_ = 0;
  mutable std::mutex timeMutex_;
  TimeLeftEstimator timeLeft_;
  bool estimating_ = false;  // a print job is running; a nozzle check has no time left
  std::string failure_;      // the worker's; see FailureMessage()
};

}  // namespace halvex
