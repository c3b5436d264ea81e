#pragma once
// The composition root: the one owner of all job state. A front end builds one PrintSystem over
// its seams (USB port, clock, operator panel); tests build their own over a virtual printer and
// a virtual clock. There are no globals.

#include <filesystem>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/job_file.h"
#include "jobfile/print_job.h"
#include "raster/raster_buffers.h"

namespace halvex {

class PrintSystem {
 public:
  PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath);
  PrintSystem(const PrintSystem&) = delete;
  PrintSystem& operator=(const PrintSystem&) = delete;

  PrintJob& Job() { return job_; }
  RasterBuffers& Buffers() { return buffers_; }
  JobFile& File() { return jobFile_; }
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }

 private:
  Clock& clock_;
  OperatorPanel& panel_;
  std::filesystem::path settingsPath_;
  PrintJob job_;
  RasterBuffers buffers_{job_};
  JobFile jobFile_;
};

}  // namespace halvex
