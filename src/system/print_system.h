#pragma once
// The composition root: the one owner of all job state. A front end builds one PrintSystem over
// its seams (USB port, clock, operator panel); tests build their own over a virtual printer and
// a virtual clock. There are no globals.

#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/operator_panel.h"
#include "jobfile/band_reader.h"
#include "jobfile/job_file.h"
#include "jobfile/job_header.h"
#include "jobfile/print_job.h"
#include "raster/raster_buffers.h"
#include "settings/blank_band.h"
#include "settings/pass_geometry.h"
#include "settings/step_settings.h"

namespace halvex {

// What opening a print file gave: whether it could be opened, the rejection message when it was
// judged unprintable, and the five texts shown for it (also for a rejected file).
struct OpenFileResult {
  bool Opened = false;
  std::optional<std::string> Rejection;
  JobSummary Summary;

  bool Accepted() const { return Opened && !Rejection; }
};

class PrintSystem {
 public:
  PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath);
  PrintSystem(const PrintSystem&) = delete;
  PrintSystem& operator=(const PrintSystem&) = delete;

  // Reads the step table from the settings file, or writes the file with the defaults when it is
  // missing. The front end calls it once at start.
  void LoadSettings();

  // The operator's Open File on a chosen path: opens the job file, reads and judges its header,
  // formats the five texts and closes the file. The resolution message, when there is one, goes
  // to the operator panel; the rejection message is returned for the front end to show. A file
  // that cannot be opened gives Opened false and no texts.
  OpenFileResult OpenJobFile(const std::filesystem::path& path);

  // The path a Print opens: the last path chosen at Open File, emptied when that file was
  // rejected. A path that could not be opened stays, and Print then finds no file to open.
  const std::filesystem::path& JobFilePath() const { return jobFilePath_; }

  PrintJob& Job() { return job_; }
  RasterBuffers& Buffers() { return buffers_; }
  JobFile& File() { return jobFile_; }
  StepTable& Steps() { return steps_; }
  JobHeaderReader& HeaderReader() { return headerReader_; }
  BandReader& Bands() { return bandReader_; }
  PassGeometry& Geometry() { return geometry_; }
  BlankBandTest& BlankTest() { return blankTest_; }
  Clock& SystemClock() { return clock_; }
  OperatorPanel& Panel() { return panel_; }
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }

 private:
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
};

}  // namespace halvex
