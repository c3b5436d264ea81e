// SPDX-License-Identifier: Apache-2.0
#pragma once
// The core's parts, wired once: PrintSystem is built of them, and tests and fuzz targets that
// drive the sequences themselves build the same parts over their own seams instead of reaching
// into a PrintSystem. Front ends use PrintSystem, never these: this header is library
// halvex_system_parts', which they do not link, so an include of it from them does not build.
//
// JobRecords are the records of a job and the steps that read, judge and plan it: the job's
// plan, which the sequences build through the header reader and the pass geometry when a job
// starts and every stage reads, and the stages that keep what changes while it runs (the band
// reader's rows, the blank band check's stretches). They can outlive many printers. JobWorkers are
// what runs a job over one printer port: the raster pipeline, the link, the journal and the
// sequences.

#include <atomic>
#include <filesystem>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/job_plan.h"
#include "jobfile/raster_buffers.h"
#include "jobs/job_journal.h"
#include "jobs/job_sequences.h"
#include "link/printer_link.h"
#include "link/usb_port.h"
#include "raster/mask_generator.h"
#include "raster/raster_pipeline.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"
#include "system/print_system.h"

namespace halvex {

struct JobRecords {
  // `settingsPath`: the settings file the step table is read from (LoadStepSettings).
  JobRecords(OperatorPanel& panel, std::filesystem::path settingsPath)
      : SettingsPath(std::move(settingsPath)), HeaderReader(File, panel) {}
  JobRecords(const JobRecords&) = delete;
  JobRecords& operator=(const JobRecords&) = delete;

  std::filesystem::path SettingsPath;
  // The plan of the running or last job; written only by the sequences as a job starts.
  JobPlan Plan;
  RasterBuffers Buffers{Plan};
  JobFile File;
  StepTable Steps;
  StepSettings Settings{Steps, SettingsPath};
  JobHeaderReader HeaderReader;
  BandReader Bands{File, Plan, Buffers};
  // Builds Plan (PlanJob) and gives its feed steps.
  PassGeometry Geometry{Plan, Steps};
  BlankBandCheck BlankCheck{Plan, Buffers};
  MaskGenerator Masks;
};

struct JobWorkers {
  // `workerIdle` is the WorkerIdle flag the sequences set at their end.
  JobWorkers(JobRecords& r, UsbPort& port, Clock& clock, OperatorPanel& panel,
             std::atomic<bool>& workerIdle)
      : Pipeline(r.Plan, r.Buffers, r.Masks),
        Link(port, clock, panel),
        Journal(r.Plan, Link, clock),
        Sequences(r.Plan, r.Buffers, r.File, r.HeaderReader, r.Bands, r.BlankCheck, r.Geometry,
                  r.Masks, Pipeline, Link, panel, clock, workerIdle, Journal) {}
  JobWorkers(const JobWorkers&) = delete;
  JobWorkers& operator=(const JobWorkers&) = delete;

  RasterPipeline Pipeline;
  PrinterLink Link;
  // Without a history path it records nothing.
  JobJournal Journal;
  JobSequences Sequences;
};

// Open File's reading and judging of the job file at `path` through `reader`, which reads from
// `file`; the file is closed again.
OpenFileResult JudgeJobFile(const std::filesystem::path& path, JobFile& file,
                            JobHeaderReader& reader);

}  // namespace halvex
