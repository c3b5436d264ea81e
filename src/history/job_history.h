// SPDX-License-Identifier: Apache-2.0
#pragma once
// The job history: one JSON object per line for every print job and nozzle check, whatever its
// end, appended to a file in the user's data folder. The record is plain data; the jobs fill it
// (jobs/job_journal.h), the command line reads it back (`halvex-cli history`).
//
// The file is the operator's record, never the job's business: a history that cannot be
// written is reported to the caller and nothing else happens.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

enum class HistoryResult : uint8_t {
  Completed,       // the file and its tail bands were printed; the nozzle check's band printed
  EndedByPrinter,  // the printer asked the job to stop (status 0xF0)
  Stopped,         // the operator's stop
  Refused,         // the job did not start, or its file no longer passed the checks
  Interrupted,     // the front end ended around the running job (the window was closed)
  Failed,          // the job was ended for a reason its message gives (a printer that stopped
                   // answering, a file that came up short)
};

// "completed", "ended-by-printer", "stopped", "refused", "interrupted", "failed".
std::string_view HistoryResultName(HistoryResult result);
std::optional<HistoryResult> HistoryResultFromName(std::string_view name);

inline constexpr std::string_view kHistoryPrintKind = "print";
inline constexpr std::string_view kHistoryNozzleCheckKind = "nozzle-check";

// The seven header fields as the job read them.
struct HistoryHeader {
  uint32_t RowCount = 0;
  uint32_t BitsPerPixel = 0;
  uint32_t XResolution = 0;
  uint32_t YResolution = 0;
  uint32_t RowBytes = 0;
  uint32_t PrintDirection = 0;
  uint32_t ImageMode = 0;
  bool operator==(const HistoryHeader&) const = default;
};

// What the operator gave the job.
struct HistoryOperatorValues {
  int32_t UvLedInterval = 0;
  int32_t AddWhiteTimes = 0;
  uint32_t FeatherType = 0;
  uint32_t FullChannelMask = 0;
  bool operator==(const HistoryOperatorValues&) const = default;
};

// How often each recovery of the link ran during the job.
struct HistoryRecoveries {
  uint64_t BandResends = 0;
  uint64_t ReadyResumes = 0;
  uint64_t PassResends = 0;
  uint64_t FailedReopens = 0;
  bool operator==(const HistoryRecoveries&) const = default;
};

struct HistoryRecord {
  std::string Kind{kHistoryPrintKind};  // "print" or "nozzle-check"
  std::string FilePath;                 // empty for a nozzle check without a file
  std::optional<uint64_t> FileSize;     // when the file could be opened
  std::optional<HistoryHeader> Header;  // when the job read the header
  HistoryOperatorValues Operator;
  std::string StartTime;  // UTC, ISO 8601 with milliseconds ("2025-01-31T08:15:02.123Z")
  std::string EndTime;
  HistoryResult Result = HistoryResult::Completed;
  std::string Message;  // the refusal's or the failure's message; empty otherwise
  uint32_t BandsPrinted = 0;
  uint32_t BandsSkipped = 0;
  HistoryRecoveries Recoveries;
  int64_t PrinterTimeMs = 0;  // from the job's start to its end, on the link's clock
  // Where the job came from when a network client sent it: its IPP job id and user name.
  std::optional<int32_t> IppJobId;
  std::string User;

  bool operator==(const HistoryRecord&) const = default;
};

// The longest printer time a record may carry: any reader may take it in microseconds without
// overflow. A line with more (or a negative time) is no record.
inline constexpr int64_t kMaxHistoryPrinterTimeMs = INT64_MAX / 1000;
// Lines longer than this are no record (ours are a few hundred bytes, a long path a few
// thousand); they are passed over without being held in memory.
inline constexpr size_t kMaxHistoryLineBytes = size_t{1} << 20;

// One line of the file, without its newline. Strings are escaped as JSON asks; bytes that are
// not UTF-8 (a file name can hold any) become U+FFFD, so the line is always valid JSON.
std::string EncodeHistoryLine(const HistoryRecord& record);
// Reads a line back; nothing (and `error` set) for a line that is not a history record. Every
// number is checked against its field's range before it is taken: a number out of range (a
// negative count, a header value past 32 bits, a printer time past
// kMaxHistoryPrinterTimeMs) makes the line no record, as a torn line is.
std::optional<HistoryRecord> DecodeHistoryLine(std::string_view line, std::string* error);

// Now, in UTC, as the records write it.
std::string HistoryTimeNow();

// $XDG_DATA_HOME/halvex/history.jsonl, else ~/.local/share/halvex/history.jsonl ($HOME, else
// the password database). Empty when no home can be found. A relative XDG_DATA_HOME is ignored,
// as the base directory rules say.
std::filesystem::path DefaultHistoryPath();

struct HistoryReadResult {
  std::vector<HistoryRecord> Records;  // oldest first
  size_t UnreadableLines = 0;          // lines that are no record (a torn write, an edit)
  bool Missing = false;                // no history file yet
  std::string Error;                   // the file exists but cannot be read
};

class HistoryFile {
 public:
  explicit HistoryFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // Appends one line, creating the folders (mode 0700) and the file (mode 0600) when missing.
  // The file is never reached through a symbolic link, must be a regular file owned by the
  // running user, in a folder (no link either) owned by that user: a history under someone
  // else's control is refused, so a program run as root never appends to what a user's link
  // points at. The line goes out under an advisory lock on a file opened for appending, so
  // lines of two programs never interleave; a write that fails part way (a full disk) is cut
  // back, so the file stays as it was, and when the file does not end with a newline (a torn
  // write of an older program) the line starts with one, so no record is glued onto it.
  // False with `error` set (the reason the system gave) when it cannot be written.
  bool Append(const HistoryRecord& record, std::string* error) const;
  // The last `count` records (all when 0). The file is opened as Append opens it (no link, a
  // regular file of the running user's), without waiting: a FIFO is refused, never read.
  HistoryReadResult ReadLast(size_t count) const;

 private:
  std::filesystem::path path_;
};

// The last `count` records (all when 0) of the history open on `fd`, read from its current
// offset to its end; `name` is the file's name for the messages. ReadLast opens the file and
// reads it with this.
HistoryReadResult ReadHistoryFrom(int fd, const std::string& name, size_t count);

}  // namespace halvex
