// SPDX-License-Identifier: Apache-2.0
#include "tests/jobs/job_rig.h"

#include <stdexcept>

namespace halvex::test {

// Wires a print system to one backend and runs jobs to their end: a job is started through the
// control and its worker awaited, so results can be checked on return. A preview, attached before
// printing, is fed from the backend's band sink. The members job, file and control refer into
// system, which is built on panel, so their declaration order in the class matters.
JobRig::JobRig(PrinterBackend& b)
    : backend(b),
      system(b.Port(), b.LinkClock(), panel, "/nonexistent/halvex-tests/cylinder.ini"),
      job(system.Job()),
      file(system.File()),
      control(&system.Control()) {
  for (size_t p = 0; p < kStepCount; ++p) {
    system.Steps().Steps[p] = ParseLeadingInteger(kStepKeys[p].Default);
  }
}

std::optional<std::filesystem::path> JobRig::OpenFile(const std::filesystem::path& path) {
  const OpenFileResult result = system.OpenJobFile(path);
  if (!result.Accepted()) return std::nullopt;
  return system.JobFilePath();
}

StartResult JobRig::Print(const std::filesystem::path& path, const PrintRequest& request) {
  const StartResult result = control->StartPrint(request, path);
  control->WaitForWorker();
  return result;
}

StartResult JobRig::NozzleCheck() {
  const StartResult result = control->StartNozzleCheck();
  control->WaitForWorker();
  return result;
}

void JobRig::AttachPreview(const std::filesystem::path& path, const PrintRequest& request) {
  PrintPlan plan;
  // An index outside 0 to 2 is planned as 0, so a request with 3 still gets a preview.
  const int feather =
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex : 0;
  if (auto error =
          PlanPrint(path, static_cast<uint8_t>(feather),
                    static_cast<uint32_t>(ParseLeadingInteger(request.AddWhiteTimesText)), plan)) {
    throw std::runtime_error("cannot plan the preview: " + *error);
  }
  // The preview must exist before the sink is set, because the sink dereferences it for every
  // band. The sink also captures this rig, which must therefore outlive any printing on the
  // backend.
  preview_ = std::make_unique<DotPreview>(std::move(plan));
  backend.SetBandSink([this](const PrintedBand& band) {
    preview_->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
  });
}

}  // namespace halvex::test
