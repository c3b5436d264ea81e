#pragma once
// The two worker sequences: a print job carries one opened job file from the first command to
// the last (set-up, band loop with blank skips, tail bands, end of job); a nozzle check prints
// the test pattern as one band in one unidirectional pass. Both run on the worker thread that
// PrintSystem starts, own the job record, the buffers, the job file and the link while they
// run, report progress through the operator panel and, as their last acts, set WorkerIdle and
// hand the front end back.

#include <atomic>
#include <cstdint>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/print_job.h"
#include "link/printer_link.h"
#include "raster/mask_generator.h"
#include "raster/raster_buffers.h"
#include "raster/raster_pipeline.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"

namespace halvex {

// How the last print job ended.
enum class JobOutcome : uint8_t {
  None,            // no job has run yet
  Completed,       // the file and its tail bands were printed
  PrinterAborted,  // the printer asked the job to stop (status 0xF0)
  Refused,         // the file no longer passed its checks when the job started; nothing was sent
};

// The feed step of a nozzle check, in Y motor steps.
inline constexpr int32_t kNozzleCheckFeedStep = 1000;

class JobSequences {
 public:
  JobSequences(PrintJob& job, RasterBuffers& buffers, JobFile& file, JobHeaderReader& header,
               BandReader& bands, BlankBandTest& blankTest, PassGeometry& geometry,
               MaskGenerator& masks, RasterPipeline& pipeline, PrinterLink& link,
               OperatorPanel& panel, Clock& clock, std::atomic<bool>& workerIdle);
  JobSequences(const JobSequences&) = delete;
  JobSequences& operator=(const JobSequences&) = delete;

  // The print job over the opened job file. Before its first transfer it reads the header again
  // and runs the file checks and the geometry check; a file that no longer passes them is
  // refused with the message, nothing is sent and the file is closed.
  JobOutcome RunPrintJob();
  // The stages of a band whose source window is ready: composition, masks (a fresh band mask
  // table for a band of the band loop), packing, the AddWhiteTimes low-channel hand-overs and
  // the band's own hand-over.
  void ProcessBand(bool mainBand);
  // The nozzle check; uses PassCount and ImageMode as the last file read left them.
  void RunNozzleCheck();

  // Bands handed over to the printer since the last job or nozzle check started (every hand-over
  // of a band with AddWhiteTimes counts once per band). Read by the front ends' progress.
  uint32_t BandsHandedOver() const { return bandsHandedOver_.load(std::memory_order_relaxed); }

 private:
  void SendSetUpCommands();
  void FeedOverSkippedRows();
  void RunBandLoop();
  void RunTailBands();
  void EndJob();
  void HandBack();

  PrintJob& job_;
  RasterBuffers& buffers_;
  JobFile& file_;
  JobHeaderReader& header_;
  BandReader& bands_;
  BlankBandTest& blankTest_;
  PassGeometry& geometry_;
  MaskGenerator& masks_;
  RasterPipeline& pipeline_;
  PrinterLink& link_;
  OperatorPanel& panel_;
  Clock& clock_;
  std::atomic<bool>& workerIdle_;
  std::atomic<uint32_t> bandsHandedOver_{0};
};

}  // namespace halvex
