#include "system/print_system.h"

namespace halvex {

PrintSystem::PrintSystem(Clock& clock, OperatorPanel& panel, std::filesystem::path settingsPath)
    : clock_(clock), panel_(panel), settingsPath_(std::move(settingsPath)) {}

void PrintSystem::LoadSettings() {
  stepSettings_.LoadStepSettings();
}

OpenFileResult PrintSystem::OpenJobFile(const std::filesystem::path& path) {
  OpenFileResult result;
  jobFilePath_ = path;
  if (!jobFile_.Open(path)) return result;
  result.Opened = true;
  headerReader_.ReadJobHeader();
  result.Rejection = headerReader_.CheckJobLimits();
  if (result.Rejection) jobFilePath_.clear();
  result.Summary = headerReader_.FormatJobSummary();
  jobFile_.Close();
  return result;
}

}  // namespace halvex
