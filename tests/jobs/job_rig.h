// SPDX-License-Identifier: Apache-2.0
#pragma once
// A PrintSystem over one printer backend, with a recording panel: the core as the front ends
// get it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "jobfile/job_plan.h"
#include "jobs/job_commands.h"
#include "preview/dot_preview.h"
#include "system/print_system.h"
#include "tests/jobs/printer_backend.h"
#include "tests/support/recording_panel.h"

namespace halvex::test {

class JobRig {
 public:
  // `settings`: the settings file the system reads at start; by default one in a folder that
  // does not exist, so the default steps are used and nothing is written.
  explicit JobRig(PrinterBackend& backend,
                  std::filesystem::path settings = "/nonexistent/halvex-tests/cylinder.ini");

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
  // The system as a front end builds it.
  PrintSystem system;
  // The plan of the job that ran last.
  const JobPlan& job;

 private:
  std::unique_ptr<DotPreview> preview_;
};

}  // namespace halvex::test
