// SPDX-License-Identifier: Apache-2.0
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

bool JobControl::RefreshDevices() {
  if (!IsIdle()) return false;
  devices_.RefreshDeviceList(false);
  return true;
}

StartResult JobControl::StartPrint(const PrintRequest& request,
                                   const std::filesystem::path& jobFilePath) {
  // Taken before any check, also when the command is then refused.
  const int32_t uvLedInterval = ParseLeadingInteger(request.UvLedIntervalText);
  // The operator's values as the record shows them, also for a refusal.
  HistoryOperatorValues values;
  values.UvLedInterval = uvLedInterval;
  values.AddWhiteTimes = ParseLeadingInteger(request.AddWhiteTimesText);
  values.FeatherType = static_cast<uint32_t>(
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex
                                                                     : 0);
  values.FullChannelMask = job_.FullChannelMask.load();
  if (!IsIdle()) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kPrintBusyMessage);
    return StartResult::Busy;
  }
  job_.UvLedInterval = uvLedInterval;
  devices_.RefreshDeviceList(false);
  if (devices_.LinkSpeedOk() != 1) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kConnectCableMessage);
    return StartResult::NoPrinter;
  }
  if (jobFilePath.empty() || !file_.Open(jobFilePath)) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kOpenFileFirstMessage);
    return StartResult::NoFile;
  }
  const int32_t addWhiteTimes = values.AddWhiteTimes;
  job_.AddWhiteTimes = addWhiteTimes;
  // The list holds the three FeatherTypes at most; with no item selected (text typed into its
  // edit field) the job takes the first, "Sharp edges".
  job_.FeatherType = static_cast<uint8_t>(values.FeatherType);

  std::optional<std::string> refusal;
  if (uvLedInterval < 0 || uvLedInterval > 255) {
    refusal = std::string(kUvLedIntervalRangeMessage);
  } else if (addWhiteTimes < 0 || addWhiteTimes > 255) {
    refusal = std::string(kAddWhiteTimesRangeMessage);
  } else {
    geometry_.SetPassGeometry();
    refusal = GeometryFits(job_);
    // A feed of 0 would print every band on the same spot of the cylinder.
    if (!refusal) refusal = geometry_.TableFeedStepProblem();
  }
  if (refusal) {
    file_.Close();
    Refuse(kHistoryPrintKind, jobFilePath, values, *refusal);
    return StartResult::BadValues;
  }

  if (journal_ != nullptr) journal_->BeginJob(kHistoryPrintKind, jobFilePath, file_.Size(), values);
  StartWorker([this] { lastOutcome_.store(sequences_.RunPrintJob(), std::memory_order_release); });
  return StartResult::Started;
}

StartResult JobControl::StartNozzleCheck() {
  HistoryOperatorValues values;
  values.FullChannelMask = job_.FullChannelMask.load();
  if (!IsIdle()) {
    Refuse(kHistoryNozzleCheckKind, {}, values, kNozzleCheckBusyMessage);
    return StartResult::Busy;
  }
  devices_.RefreshDeviceList(false);
  if (devices_.LinkSpeedOk() != 1) {
    Refuse(kHistoryNozzleCheckKind, {}, values, kConnectCableMessage);
    return StartResult::NoPrinter;
  }
  if (journal_ != nullptr) journal_->BeginJob(kHistoryNozzleCheckKind, {}, std::nullopt, values);
  StartWorker(
      [this] { lastOutcome_.store(sequences_.RunNozzleCheck(), std::memory_order_release); });
  return StartResult::Started;
}

bool JobControl::RequestStop() {
  if (IsIdle()) return false;
  sequences_.Stop().Request();
  return true;
}

void JobControl::Refuse(std::string_view kind, const std::filesystem::path& file,
                        const HistoryOperatorValues& values, std::string_view message) {
  panel_.ShowMessage(std::string(message));
  if (journal_ != nullptr) journal_->Refused(kind, file, values, message);
}

template <typename Body>
void JobControl::StartWorker(Body body) {
  // The previous worker has set WorkerIdle as its last state change; its thread ends right after.
  WaitForWorker();
  // A stop meant for the last worker does not stop this one.
  sequences_.Stop().Clear();
  workerIdle_.store(false, std::memory_order_release);
  // After WorkerIdle: a stop that finds the system idle and no worker started knows that nothing
  // has been sent.
  workerStarted_.store(true, std::memory_order_release);
  worker_ = std::thread(std::move(body));
}

}  // namespace halvex
