// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_control.h"

#include <algorithm>
#include <limits>

#include "settings/geometry_fits.h"

namespace halvex {

JobControl::JobControl(const JobHeaderReader& header, const StepTable& steps, JobFile& file,
                       DeviceScan& devices, JobSequences& sequences, OperatorPanel& panel,
                       std::atomic<bool>& workerIdle, JobJournal& journal)
    : header_(header),
      steps_(steps),
      file_(file),
      devices_(devices),
      sequences_(sequences),
      panel_(panel),
      workerIdle_(workerIdle),
      journal_(journal) {}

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

OperatorNumbers ReadOperatorNumbers(const PrintRequest& request) {
  OperatorNumbers numbers;
  numbers.UvLedInterval = ParseLeadingInteger(request.UvLedIntervalText);
  numbers.AddWhiteTimes = ParseLeadingInteger(request.AddWhiteTimesText);
  const auto isByte = [](int32_t value) { return value >= 0 && value <= 255; };
  if (!isByte(numbers.UvLedInterval))
    numbers.RangeProblem = kUvLedIntervalRangeMessage;
  else if (!isByte(numbers.AddWhiteTimes))
    numbers.RangeProblem = kAddWhiteTimesRangeMessage;
  return numbers;
}

StartResult JobControl::StartPrint(const PrintRequest& request,
                                   const std::filesystem::path& jobFilePath) {
  // Taken before any check, also when the command is then refused.
  const OperatorNumbers numbers = ReadOperatorNumbers(request);
  const int32_t uvLedInterval = numbers.UvLedInterval;
  // The operator's values as the record shows them, also for a refusal.
  HistoryOperatorValues values;
  values.UvLedInterval = uvLedInterval;
  values.AddWhiteTimes = numbers.AddWhiteTimes;
  values.FeatherType = static_cast<uint32_t>(
      request.FeatherTypeIndex >= 0 && request.FeatherTypeIndex <= 2 ? request.FeatherTypeIndex
                                                                     : 0);
  // The switch as the job takes it: into the record, and onto the wire at the job's set-up.
  const uint8_t fullChannelMask = fullChannelMask_.load();
  values.FullChannelMask = fullChannelMask;
  if (!IsIdle()) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kPrintBusyMessage);
    return StartResult::Busy;
  }
  devices_.RefreshDeviceList(false);
  if (!devices_.LinkSpeedOk()) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kConnectCableMessage);
    return StartResult::NoPrinter;
  }
  if (jobFilePath.empty() || !file_.Open(jobFilePath)) {
    Refuse(kHistoryPrintKind, jobFilePath, values, kOpenFileFirstMessage);
    return StartResult::NoFile;
  }
  const int32_t addWhiteTimes = values.AddWhiteTimes;
  OperatorValues taken;
  taken.UvLedInterval = uvLedInterval;
  taken.AddWhiteTimes = addWhiteTimes;
  // The list holds the three FeatherTypes at most; with no item selected (text typed into its
  // edit field) the job takes the first, "Sharp edges".
  taken.FeatherType = static_cast<uint8_t>(values.FeatherType);
  taken.FullChannelMask = fullChannelMask;

  std::optional<std::string> refusal;
  if (numbers.RangeProblem) {
    refusal = std::string(*numbers.RangeProblem);
  } else {
    // The plan as the file read at Open File gives it; the worker builds it again from the file
    // as it reads when the job starts.
    JobPlan plan;
    PassGeometry geometry(plan, steps_);
    geometry.PlanJob(header_.Header(), taken);
    refusal = GeometryFits(plan);
    // A feed of 0 would print every band on the same spot of the cylinder.
    if (!refusal) refusal = geometry.TableFeedStepProblem();
  }
  if (refusal) {
    file_.Close();
    Refuse(kHistoryPrintKind, jobFilePath, values, *refusal);
    return StartResult::BadValues;
  }

  journal_.BeginJob(kHistoryPrintKind, jobFilePath, file_.Size(), values);
  sequences_.SetOperatorValues(taken);
  StartWorker([this] { lastOutcome_.store(sequences_.RunPrintJob(), std::memory_order_release); });
  return StartResult::Started;
}

StartResult JobControl::StartNozzleCheck() {
  HistoryOperatorValues values;
  values.FullChannelMask = fullChannelMask_.load();
  if (!IsIdle()) {
    Refuse(kHistoryNozzleCheckKind, {}, values, kNozzleCheckBusyMessage);
    return StartResult::Busy;
  }
  devices_.RefreshDeviceList(false);
  if (!devices_.LinkSpeedOk()) {
    Refuse(kHistoryNozzleCheckKind, {}, values, kConnectCableMessage);
    return StartResult::NoPrinter;
  }
  journal_.BeginJob(kHistoryNozzleCheckKind, {}, std::nullopt, values);
  OperatorValues check;
  check.FullChannelMask = static_cast<uint8_t>(values.FullChannelMask);
  sequences_.SetOperatorValues(check);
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
  journal_.Refused(kind, file, values, message);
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
