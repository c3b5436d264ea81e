#include "tests/jobs/job_rig.h"

#include <stdexcept>

namespace halvex::test {

JobRig::JobRig(PrinterBackend& b)
    : backend(b),
      link(b.Port(), b.LinkClock(), job, buffers, pipeline, panel),
      devices(b.Port(), panel) {
  for (size_t p = 0; p < kStepCount; ++p) steps.Steps[p] = ParseStepValue(kStepKeys[p].Default);
  sequences =
      std::make_unique<JobSequences>(job, buffers, file, header, bands, blankTest, geometry, masks,
                                     pipeline, link, panel, b.LinkClock(), workerIdle);
  control =
      std::make_unique<JobControl>(job, file, geometry, devices, *sequences, panel, workerIdle);
}

std::optional<std::filesystem::path> JobRig::OpenFile(const std::filesystem::path& path) {
  if (!file.Open(path)) return std::nullopt;
  header.ReadJobHeader();
  const bool accepted = !header.CheckJobLimits();
  file.Close();
  if (!accepted) return std::nullopt;
  return path;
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
  const int feather =
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex : 0;
  if (auto error =
          PlanPrint(path, static_cast<uint8_t>(feather),
                    static_cast<uint32_t>(ParseEditInteger(request.AddWhiteTimesText)), plan)) {
    throw std::runtime_error("cannot plan the preview: " + *error);
  }
  preview_ = std::make_unique<DotPreview>(std::move(plan));
  backend.SetBandSink([this](const PrintedBand& band) {
    preview_->AddPrintedPass(band.Bytes, band.Record.PassOpcode);
  });
}

}  // namespace halvex::test
