// SPDX-License-Identifier: Apache-2.0
#include "tests/jobs/job_rig.h"

#include <stdexcept>

#include "common/decimal_text.h"

namespace halvex::test {

// Runs a print or nozzle check to its end before returning, so a test can read the outcome at
// once. Settings are loaded during construction, ahead of any job. An attached preview fills from
// the backend's band sink, so attach it before printing.
JobRig::JobRig(PrinterBackend& b, std::filesystem::path settings)
    : backend(b), system(b.Port(), b.LinkClock(), panel, std::move(settings)), job(system.Plan()) {
  system.LoadSettings();
}

std::optional<std::filesystem::path> JobRig::OpenFile(const std::filesystem::path& path) {
  const OpenFileResult result = system.OpenJobFile(path);
  if (!result.Accepted()) return std::nullopt;
  return system.JobFilePath();
}

StartResult JobRig::Print(const std::filesystem::path& path, const PrintRequest& request) {
  const StartResult result = system.StartPrint(request, path);
  system.WaitForWorker();
  return result;
}

StartResult JobRig::NozzleCheck() {
  const StartResult result = system.StartNozzleCheck();
  system.WaitForWorker();
  return result;
}

void JobRig::AttachPreview(const std::filesystem::path& path, const PrintRequest& request) {
  PrintPlan plan;
  // An index outside 0 to 2 becomes 0 here, so -1 or 3 never reaches the narrowing cast below.
  const int feather =
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex : 0;
  if (auto error =
          PlanPrint(path, static_cast<uint8_t>(feather),
                    static_cast<uint32_t>(ParseLeadingInteger(request.AddWhiteTimesText)), plan)) {
    throw std::runtime_error("cannot plan the preview: " + *error);
  }
  preview_ = std::make_unique<DotPreview>(std::move(plan));
  // The lambda holds this and looks up preview_ per band, so the rig must outlive any printing on
  // the backend.
  backend.SetBandSink([this](const PrintedBand& band) {
    preview_->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
  });
}

}  // namespace halvex::test
