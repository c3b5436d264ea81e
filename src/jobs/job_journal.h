// SPDX-License-Identifier: Apache-2.0
#pragma once
// Writes the job history: one record per print job or nozzle check, begun by the front end's
// step that starts the worker, filled in by the worker as it goes (the header it read, the bands
// it printed or skipped) and appended when the worker ends, when a step refuses to start, or
// when the front end ends around the running worker. Without a history path it records nothing
// (tests and tools that build a PrintSystem of their own keep no history).
//
// A history that cannot be written never stops or slows a job: the append's failure is kept for
// the front end to tell (LastError) and the job goes on.
//
// Thread-safe: the front end's thread begins, refuses and interrupts; the worker notes and ends.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "history/job_history.h"
#include "jobfile/job_plan.h"
#include "link/printer_link.h"

namespace halvex {

class JobJournal {
 public:
  JobJournal(const JobPlan& plan, PrinterLink& link, Clock& clock);
  JobJournal(const JobJournal&) = delete;
  JobJournal& operator=(const JobJournal&) = delete;

  // Where the records go; empty: nowhere.
  void SetHistoryPath(std::filesystem::path path);
  std::filesystem::path HistoryPath() const;

  // Where the next records come from (a network front end's job id and user); kept until set
  // again. None and empty: the operator at this machine.
  void SetOrigin(std::optional<int32_t> ippJobId, std::string user);

  // The step is starting a worker (front end's thread). `fileSize` when the file is open.
  void BeginJob(std::string_view kind, const std::filesystem::path& file,
                std::optional<uint64_t> fileSize, const HistoryOperatorValues& values);
  // The step refused to start: the record is written at once, with the message shown.
  void Refused(std::string_view kind, const std::filesystem::path& file,
               const HistoryOperatorValues& values, std::string_view message);

  // The worker read the header (its values are in the job's plan now).
  void NoteHeader();
  // The worker finished a band slot: handed over with its pass command answered, or skipped.
  void NoteBand(bool printed);
  // The worker's end, before it hands the front end back.
  void EndJob(HistoryResult result, std::string_view message = {});
  // The front end ends around the running worker: its record is written as interrupted (once;
  // nothing when the worker has already written its own).
  void Interrupted();

  // Why the last append failed; empty after one that worked.
  std::string LastError() const;
  // The last record closed (ended, refused or interrupted), written or not: how the last job
  // ended, for a front end that tells the operator.
  std::optional<HistoryRecord> LastRecord() const;

 private:
  // The running job's record, closed with `result`; nothing when there is none.
  std::optional<HistoryRecord> TakePending(HistoryResult result);
  void Write(const HistoryRecord& record);

  const JobPlan& job_;
  PrinterLink& link_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::filesystem::path path_;
  std::optional<HistoryRecord> pending_;
  RecoveryCounts recoveriesAtStart_;
  int64_t startUs_ = 0;
  std::string lastError_;
  std::optional<HistoryRecord> lastRecord_;
  std::optional<int32_t> originJobId_;
  std::string originUser_;
};

}  // namespace halvex
