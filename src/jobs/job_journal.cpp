// SPDX-License-Identifier: Apache-2.0
#include "jobs/job_journal.h"

#include <system_error>

namespace halvex {

namespace {

// The file as an absolute path: a path as typed ("ok.prn") says nothing once the folder it was
// typed in is forgotten. Links are kept as named; only the working folder is put in front.
std::string RecordedPath(const std::filesystem::path& file) {
  // A nozzle check passes no file, so its record keeps an empty FilePath.
  if (file.empty()) return {};
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(file, ec);
  // If the working folder cannot be resolved, the path is recorded as given; the error_code
  // overload reports that without throwing.
  return ec ? file.string() : absolute.string();
}

// The values are matched by position, so their order must follow the fields of HistoryRecoveries.
HistoryRecoveries ToHistory(const RecoveryCounts& counts) {
  return {counts.BandResends, counts.ReadyResumes, counts.PassResends, counts.FailedReopens};
}

}  // namespace

JobJournal::JobJournal(const JobPlan& plan, PrinterLink& link, Clock& clock)
    : job_(plan), link_(link), clock_(clock) {}

void JobJournal::SetHistoryPath(std::filesystem::path path) {
  std::lock_guard lock(mutex_);
  path_ = std::move(path);
}

std::filesystem::path JobJournal::HistoryPath() const {
  std::lock_guard lock(mutex_);
  return path_;
}

// BeginJob and Refused copy the origin into their record, so a change made here during a job
// leaves that job's record as it was.
void JobJournal::SetOrigin(std::optional<int32_t> ippJobId, std::string user) {
  std::lock_guard lock(mutex_);
  originJobId_ = ippJobId;
  originUser_ = std::move(user);
}

// Must run before the worker starts, because the worker's notes are dropped while no record is
// pending. The recovery counts and the clock reading taken here are what TakePending subtracts at
// the end.
void JobJournal::BeginJob(std::string_view kind, const std::filesystem::path& file,
                          std::optional<uint64_t> fileSize, const HistoryOperatorValues& values) {
  std::lock_guard lock(mutex_);
  HistoryRecord record;
  record.Kind = std::string(kind);
  record.FilePath = RecordedPath(file);
  record.FileSize = fileSize;
  record.Operator = values;
  record.StartTime = HistoryTimeNow();
  record.IppJobId = originJobId_;
  record.User = originUser_;
  pending_ = std::move(record);
  recoveriesAtStart_ = link_.Recoveries();
  startUs_ = clock_.NowUs();
}

// Builds its own record and leaves pending_ alone, so a Print refused as busy does not disturb the
// running job's record.
void JobJournal::Refused(std::string_view kind, const std::filesystem::path& file,
                         const HistoryOperatorValues& values, std::string_view message) {
  HistoryRecord record;
  record.Kind = std::string(kind);
  record.FilePath = RecordedPath(file);
  record.Operator = values;
  record.StartTime = HistoryTimeNow();
  record.EndTime = record.StartTime;
  record.Result = HistoryResult::Refused;
  record.Message = std::string(message);
  {
    // The lock ends with this block because Write takes the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    record.IppJobId = originJobId_;
    record.User = originUser_;
  }
  Write(record);
}

// Reads the live plan through job_, so the sequence calls it only after PlanJob has filled that
// plan.
void JobJournal::NoteHeader() {
  std::lock_guard lock(mutex_);
  if (!pending_) return;
  pending_->Header =
      HistoryHeader{job_.RowCount, job_.BitsPerPixel,   job_.XResolution, job_.YResolution,
                    job_.RowBytes, job_.PrintDirection, job_.ImageMode};
}

void JobJournal::NoteBand(bool printed) {
  std::lock_guard lock(mutex_);
  // The worker may still be running after Interrupted took the record; its later notes end here.
  if (!pending_) return;
  if (printed)
    ++pending_->BandsPrinted;
  else
    ++pending_->BandsSkipped;
}

void JobJournal::EndJob(HistoryResult result, std::string_view message) {
  std::optional<HistoryRecord> record = TakePending(result);
  if (!record) return;
  record->Message = std::string(message);
  Write(*record);
}

void JobJournal::Interrupted() {
  if (std::optional<HistoryRecord> record = TakePending(HistoryResult::Interrupted)) Write(*record);
}

std::optional<HistoryRecord> JobJournal::TakePending(HistoryResult result) {
  std::lock_guard lock(mutex_);
  // Whoever takes it first writes it: the worker's end or the front end's interruption.
  std::optional<HistoryRecord> record = std::move(pending_);
  // Moving from an optional leaves it engaged, so without this reset a second caller would write
  // an emptied record.
  pending_.reset();
  if (!record) return record;
  record->Result = result;
  record->EndTime = HistoryTimeNow();
  record->Recoveries = ToHistory(link_.Recoveries() - recoveriesAtStart_);
  // Microseconds to whole milliseconds, rounded down: 1,234,567 becomes 1234.
  record->PrinterTimeMs = (clock_.NowUs() - startUs_) / 1000;
  return record;
}

void JobJournal::Write(const HistoryRecord& record) {
  {
    std::lock_guard lock(mutex_);
    // Kept before the path is looked at, so LastRecord also answers when no history is written.
    lastRecord_ = record;
  }
  const std::filesystem::path path = HistoryPath();
  if (path.empty()) return;
  // Outside the lock: the worker's notes never wait for the disk.
  std::string error;
  const bool written = HistoryFile(path).Append(record, &error);
  std::lock_guard lock(mutex_);
  lastError_ = written ? std::string() : std::move(error);
}

std::optional<HistoryRecord> JobJournal::LastRecord() const {
  std::lock_guard lock(mutex_);
  return lastRecord_;
}

std::string JobJournal::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

}  // namespace halvex
