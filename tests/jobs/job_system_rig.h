// SPDX-License-Identifier: Apache-2.0
#pragma once
// A PrintSystem over the virtual printer on a clock that can request the operator's stop at a
// chosen moment, with a panel whose calls the test can hook and a history file of its own: the
// core as a front end gets it, for the stop, time-left and history tests.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/job_history.h"
#include "settings/step_settings.h"
#include "sim/virtual_printer.h"
#include "system/print_system.h"
#include "tests/jobs/job_files.h"
#include "tests/link/stop_clock.h"
#include "tests/support/recording_panel.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {

// Records as RecordingPanel does, then runs the test's hook on the calling thread.
class HookedPanel final : public RecordingPanel {
 public:
  std::function<void(const std::string&)> OnMessage;
  std::function<void(uint32_t)> OnPosition;
  std::function<void()> OnFinished;

  void ShowMessage(const std::string& text) override {
    RecordingPanel::ShowMessage(text);
    if (OnMessage) OnMessage(text);
  }
  void SetProgressPosition(uint32_t position) override {
    RecordingPanel::SetProgressPosition(position);
    if (OnPosition) OnPosition(position);
  }
  void WorkerFinished() override {
    RecordingPanel::WorkerFinished();
    if (OnFinished) OnFinished();
  }
};

class JobSystemRig {
 public:
  explicit JobSystemRig(const std::string& faults = "") {
    std::string error;
    const std::optional<FaultScript> script = FaultScript::Parse(faults, &error);
    if (!script) throw std::runtime_error(error);
    printer = std::make_unique<VirtualPrinter>(clock, VirtualPrinterSettings{}, *script);
    system = std::make_unique<PrintSystem>(*printer, clock, panel, dir / "cylinder.ini");
    system->LoadSettings();
    system->SetHistoryPath(HistoryPath());
    system->Connect();
  }
  ~JobSystemRig() { system->WaitForWorker(); }

  std::filesystem::path HistoryPath() const { return dir / "data" / "history.jsonl"; }

  // An accepted print file of `layout`, opened as Open File does.
  std::filesystem::path OpenFile(const JobFileSpec& layout) {
    const std::filesystem::path path = dir / "job.prn";
    MakeJobFile(layout).WriteTo(path);
    if (!system->OpenJobFile(path).Accepted()) throw std::runtime_error("the file was refused");
    return system->JobFilePath();
  }
  StartResult Print(const std::filesystem::path& path, const PrintRequest& request = {}) {
    const StartResult result = system->StartPrint(request, path);
    system->WaitForWorker();
    return result;
  }
  StartResult NozzleCheck() {
    const StartResult result = system->StartNozzleCheck();
    system->WaitForWorker();
    return result;
  }
  // Asks for the stop now (from a hook on the worker's thread, or from the test's thread while
  // the worker is held) and notes when, on the link's clock.
  void StopNow() {
    stopRequestedUs = clock.NowUs();
    transfersBeforeStop = printer->Transfers().size();
    system->RequestStop();
  }
  std::optional<int64_t> StopRequestedUs() const {
    return stopRequestedUs ? stopRequestedUs : clock.RequestedAtUs();
  }
  // The transfers that began after the stop: by their place in the log when the stop came from
  // a hook (a transfer just before it may carry the same time), else by their start time (the
  // clock's stop falls inside a pause or a transfer's time on the wire).
  std::vector<TransferRecord> TransfersAfterStop() const {
    std::vector<TransferRecord> all = printer->Transfers();
    if (transfersBeforeStop) {
      all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(*transfersBeforeStop));
      return all;
    }
    std::vector<TransferRecord> after;
    for (const TransferRecord& t : all)
      if (t.StartUs >= clock.RequestedAtUs().value()) after.push_back(t);
    return after;
  }

  std::vector<HistoryRecord> History() const {
    return HistoryFile(HistoryPath()).ReadLast(0).Records;
  }

  TempDir dir;
  StopClock clock;
  std::unique_ptr<VirtualPrinter> printer;
  HookedPanel panel;
  std::unique_ptr<PrintSystem> system;
  std::optional<int64_t> stopRequestedUs;
  std::optional<size_t> transfersBeforeStop;
};

}  // namespace halvex::test
