#pragma once
// The core wired over one printer backend, as the front ends get it: the job record, buffers,
// file, settings, pipeline, link, sequences and the operator's steps, with a recording panel.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/print_job.h"
#include "jobs/job_control.h"
#include "jobs/job_sequences.h"
#include "link/device_scan.h"
#include "link/printer_link.h"
#include "preview/dot_preview.h"
#include "raster/mask_generator.h"
#include "raster/raster_buffers.h"
#include "raster/raster_pipeline.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/recording_panel.h"

namespace halvex::test {

class JobRig {
 public:
  explicit JobRig(PrinterBackend& backend);

  // Open File: the header read and judged, the file closed. The accepted path, or none.
  std::optional<std::filesystem::path> OpenFile(const std::filesystem::path& path);
  // Print (or Nozzle Check) and wait until the worker has ended.
  StartResult Print(const std::filesystem::path& path, const PrintRequest& request = {});
  StartResult NozzleCheck();

  // Feeds every printed band into a preview of `path` (planned with the request's values).
  void AttachPreview(const std::filesystem::path& path, const PrintRequest& request = {});
  DotPreview& Preview() { return *preview_; }

  PrinterBackend& backend;
  RecordingPanel panel;
  PrintJob job;
  RasterBuffers buffers{job};
  JobFile file;
  StepTable steps;
  JobHeaderReader header{file, job, panel};
  BandReader bands{file, job, buffers};
  BlankBandTest blankTest{job, buffers};
  PassGeometry geometry{job, steps};
  MaskGenerator masks;
  RasterPipeline pipeline{job, buffers, geometry, masks};
  PrinterLink link;
  DeviceScan devices;
  std::atomic<bool> workerIdle{true};
  std::unique_ptr<JobSequences> sequences;
  std::unique_ptr<JobControl> control;

 private:
  std::unique_ptr<DotPreview> preview_;
};

}  // namespace halvex::test
