#include "jobs/job_control.h"

#include <algorithm>
#include <limits>

#include "settings/geometry_fits.h"

namespace halvex {

JobControl::JobControl(PrintJob& job, JobFile& file, PassGeometry& geometry, DeviceScan& devices,
                       JobSequences& sequences, OperatorPanel& panel, std::atomic<bool>& workerIdle)
    : job_(job),
      file_(file),
      geometry_(geometry),
      devices_(devices),
      sequences_(sequences),
      panel_(panel),
      workerIdle_(workerIdle) {}

JobControl::~JobControl() {
  WaitForWorker();
}

void JobControl::WaitForWorker() {
  if (worker_.joinable()) worker_.join();
}

void JobControl::Connect() {
  if (!IsIdle()) return;
  devices_.RefreshDeviceList(true);
}

StartResult JobControl::StartPrint(const PrintRequest& request,
                                   const std::filesystem::path& jobFilePath) {
  // Taken before any check, also when the command is then refused.
  const int32_t uvLedInterval = ParseLeadingInteger(request.UvLedIntervalText);
  if (!IsIdle()) {
    panel_.ShowMessage(std::string(kPrintBusyMessage));
    return StartResult::Busy;
  }
  job_.UvLedInterval = uvLedInterval;
  devices_.RefreshDeviceList(false);
  if (devices_.LinkSpeedOk() != 1) {
    panel_.ShowMessage(std::string(kConnectCableMessage));
    return StartResult::NoPrinter;
  }
  if (jobFilePath.empty() || !file_.Open(jobFilePath)) {
    panel_.ShowMessage(std::string(kOpenFileFirstMessage));
    return StartResult::NoFile;
  }
  const int32_t addWhiteTimes = ParseLeadingInteger(request.AddWhiteTimesText);
  job_.AddWhiteTimes = addWhiteTimes;
  // The list holds the three FeatherTypes at most; with no item selected (text typed into its
  // edit field) the job takes the first, "Sharp edges".
  job_.FeatherType = static_cast<uint8_t>(
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex
                                                                     : 0);

  std::optional<std::string> refusal;
  if (uvLedInterval < 0 || uvLedInterval > 255) {
    refusal = std::string(kUvLedIntervalRangeMessage);
  } else if (addWhiteTimes < 0 || addWhiteTimes > 255) {
    refusal = std::string(kAddWhiteTimesRangeMessage);
  } else {
    geometry_.SetPassGeometry();
    refusal = GeometryFits(job_);
  }
  if (refusal) {
    file_.Close();
    panel_.ShowMessage(*refusal);
    return StartResult::BadValues;
  }

  StartWorker([this] { lastOutcome_.store(sequences_.RunPrintJob(), std::memory_order_release); });
  return StartResult::Started;
}

StartResult JobControl::StartNozzleCheck() {
  if (!IsIdle()) {
    panel_.ShowMessage(std::string(kNozzleCheckBusyMessage));
    return StartResult::Busy;
  }
  devices_.RefreshDeviceList(false);
  if (devices_.LinkSpeedOk() != 1) {
    panel_.ShowMessage(std::string(kConnectCableMessage));
    return StartResult::NoPrinter;
  }
  StartWorker([this] { sequences_.RunNozzleCheck(); });
  return StartResult::Started;
}

template <typename Body>
void JobControl::StartWorker(Body body) {
  // The previous worker has set WorkerIdle as its last state change; its thread ends right after.
  WaitForWorker();
  workerIdle_.store(false, std::memory_order_release);
  worker_ = std::thread(std::move(body));
}

}  // namespace halvex
