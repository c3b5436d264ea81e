// SPDX-License-Identifier: Apache-2.0
#include "history/job_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

namespace halvex {

namespace {

using nlohmann::json;

struct ResultName {
  HistoryResult Result;
  std::string_view Name;
};
constexpr std::array<ResultName, 6> kResultNames = {{
    {HistoryResult::Completed, "completed"},
    {HistoryResult::EndedByPrinter, "ended-by-printer"},
    {HistoryResult::Stopped, "stopped"},
    {HistoryResult::Refused, "refused"},
    {HistoryResult::Interrupted, "interrupted"},
    {HistoryResult::Failed, "failed"},
}};

// Reads `key` of `object` into `out` when it is there with the right type; a record written by
// an older or newer program may lack a key or carry more. A number that does not fit the field
// is not taken and its key goes to `outOfRange` (the first one only): a value that no writer of
// ours gives is a damaged line, and nothing downstream should do arithmetic on it.
template <typename T>
bool Take(const json& object, const char* key, T& out, std::string& outOfRange) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  } else {
    static_assert(std::is_integral_v<T>);
    if (!it->is_number_integer()) return false;  // a text, a fraction: another program's key
    bool fits = false;
    if (it->is_number_unsigned()) {
      fits = it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max());
    } else {
      // Negative (nlohmann keeps every non-negative integer as unsigned).
      const int64_t value = it->get<int64_t>();
      fits = std::is_signed_v<T> && value >= static_cast<int64_t>(std::numeric_limits<T>::min());
    }
    if (!fits) {
      if (outOfRange.empty()) outOfRange = key;
      return false;
    }
    out = it->is_number_unsigned() ? static_cast<T>(it->get<uint64_t>())
                                   : static_cast<T>(it->get<int64_t>());
    return true;
  }
}

}  // namespace

std::string_view HistoryResultName(HistoryResult result) {
  for (const ResultName& r : kResultNames)
    if (r.Result == result) return r.Name;
  return "?";
}

std::optional<HistoryResult> HistoryResultFromName(std::string_view name) {
  for (const ResultName& r : kResultNames)
    if (r.Name == name) return r.Result;
  return std::nullopt;
}

std::string EncodeHistoryLine(const HistoryRecord& r) {
  // Keys in the order written, so a line reads as the table does.
  nlohmann::ordered_json j;
  j["kind"] = r.Kind;
  j["file"] = r.FilePath;
  if (r.FileSize) j["file_size"] = *r.FileSize;
  if (r.Header) {
    j["header"] = {
        {"row_count", r.Header->RowCount},       {"bits_per_pixel", r.Header->BitsPerPixel},
        {"x_resolution", r.Header->XResolution}, {"y_resolution", r.Header->YResolution},
        {"row_bytes", r.Header->RowBytes},       {"print_direction", r.Header->PrintDirection},
        {"image_mode", r.Header->ImageMode}};
  }
  j["operator"] = {{"uv_led_interval", r.Operator.UvLedInterval},
                   {"add_white_times", r.Operator.AddWhiteTimes},
                   {"feather_type", r.Operator.FeatherType},
                   {"full_channel_mask", r.Operator.FullChannelMask}};
  j["start"] = r.StartTime;
  j["end"] = r.EndTime;
  j["result"] = std::string(HistoryResultName(r.Result));
  if (!r.Message.empty()) j["message"] = r.Message;
  j["bands_printed"] = r.BandsPrinted;
  j["bands_skipped"] = r.BandsSkipped;
  j["recoveries"] = {{"band_resends", r.Recoveries.BandResends},
                     {"ready_resumes", r.Recoveries.ReadyResumes},
                     {"pass_resends", r.Recoveries.PassResends},
                     {"failed_reopens", r.Recoveries.FailedReopens}};
  j["printer_time_ms"] = r.PrinterTimeMs;
  if (r.IppJobId) j["ipp_job_id"] = *r.IppJobId;
  if (!r.User.empty()) j["user"] = r.User;
  // Paths and messages come from outside: bytes that are not UTF-8 are replaced, never left to
  // break the line or the reader.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<HistoryRecord> DecodeHistoryLine(std::string_view line, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<HistoryRecord> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  HistoryRecord r;
  std::string bad;  // the first key whose number is out of range
  std::string result;
  if (!Take(j, "kind", r.Kind, bad) || !Take(j, "result", result, bad))
    return fail("no kind or result");
  const std::optional<HistoryResult> parsed = HistoryResultFromName(result);
  if (!parsed) return fail("unknown result");
  r.Result = *parsed;
  Take(j, "file", r.FilePath, bad);
  uint64_t size = 0;
  if (Take(j, "file_size", size, bad)) r.FileSize = size;
  if (const auto h = j.find("header"); h != j.end() && h->is_object()) {
    HistoryHeader header;
    Take(*h, "row_count", header.RowCount, bad);
    Take(*h, "bits_per_pixel", header.BitsPerPixel, bad);
    Take(*h, "x_resolution", header.XResolution, bad);
    Take(*h, "y_resolution", header.YResolution, bad);
    Take(*h, "row_bytes", header.RowBytes, bad);
    Take(*h, "print_direction", header.PrintDirection, bad);
    Take(*h, "image_mode", header.ImageMode, bad);
    r.Header = header;
  }
  if (const auto o = j.find("operator"); o != j.end() && o->is_object()) {
    Take(*o, "uv_led_interval", r.Operator.UvLedInterval, bad);
    Take(*o, "add_white_times", r.Operator.AddWhiteTimes, bad);
    Take(*o, "feather_type", r.Operator.FeatherType, bad);
    Take(*o, "full_channel_mask", r.Operator.FullChannelMask, bad);
  }
  Take(j, "start", r.StartTime, bad);
  Take(j, "end", r.EndTime, bad);
  Take(j, "message", r.Message, bad);
  Take(j, "bands_printed", r.BandsPrinted, bad);
  Take(j, "bands_skipped", r.BandsSkipped, bad);
  if (const auto c = j.find("recoveries"); c != j.end() && c->is_object()) {
    Take(*c, "band_resends", r.Recoveries.BandResends, bad);
    Take(*c, "ready_resumes", r.Recoveries.ReadyResumes, bad);
    Take(*c, "pass_resends", r.Recoveries.PassResends, bad);
    Take(*c, "failed_reopens", r.Recoveries.FailedReopens, bad);
  }
  if (Take(j, "printer_time_ms", r.PrinterTimeMs, bad) &&
      (r.PrinterTimeMs < 0 || r.PrinterTimeMs > kMaxHistoryPrinterTimeMs) && bad.empty())
    bad = "printer_time_ms";
  int32_t ippJobId = 0;
  if (Take(j, "ipp_job_id", ippJobId, bad)) r.IppJobId = ippJobId;
  Take(j, "user", r.User, bad);
  if (!bad.empty()) return fail(bad + " is out of range");
  return r;
}

std::string HistoryTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];  // room for any int the fields could hold, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(ms.count()));
  return text;
}

std::filesystem::path DefaultHistoryPath() {
  const std::filesystem::path tail = std::filesystem::path("halvex") / "history.jsonl";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return std::filesystem::path(data) / tail;
  std::filesystem::path home;
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else {
    // A service or a sudo without HOME: the account's own home.
    std::array<char, 4096> buffer{};
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  if (home.empty()) return {};
  return home / ".local" / "share" / tail;
}

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, for the close's own error (a write the kernel could not finish).
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string ErrnoText(const char* what, const std::string& name, int error) {
  return std::string(what) + " " + name + ": " + std::strerror(error);
}

// Why an open history may not be used, or empty: it must be a regular file (a FIFO would hold
// the program, a device is no history) of the running user's.
std::string Unusable(int fd, const std::string& name) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return ErrnoText("cannot read", name, errno);
  if (!S_ISREG(info.st_mode)) return "the history " + name + " is not a regular file";
  if (info.st_uid != ::geteuid())
    return "the history " + name + " belongs to another user (uid " + std::to_string(info.st_uid) +
           "); it is used only by its owner";
  return {};
}

// Opens the history `name` in the folder `dirFd` (AT_FDCWD for a path of its own), never
// through a link and never waiting on a FIFO. Gives -1 with `error` set, or with `missing`
// set when there is no such file.
int OpenHistory(int dirFd, const char* name, const std::string& shown, int flags,
                std::string& error, bool* missing = nullptr) {
  int fd = -1;
  do {
    fd = ::openat(dirFd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT && missing != nullptr) {
      *missing = true;
    } else if (errno == ELOOP) {
      error = "the history " + shown + " is a symbolic link; it is never followed";
    } else {
      error = ErrnoText("cannot open", shown, errno);
    }
    return -1;
  }
  Descriptor guard(fd);
  if (std::string why = Unusable(fd, shown); !why.empty()) {
    error = std::move(why);
    return -1;
  }
  // A regular file never blocks; the flag was only for the open.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return guard.Release();
}

// Creates the folders of `folder` that are missing, each 0700 (the history is the operator's
// alone, and so is the data folder the base directory rules make).
bool MakeFolders(const std::filesystem::path& folder, std::string& error) {
  std::filesystem::path built;
  for (const std::filesystem::path& part : folder) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) == 0 || errno == EEXIST) continue;
    error = ErrnoText("cannot create", built.string(), errno);
    return false;
  }
  return true;
}

// Takes the file's advisory lock, waiting a little for another program's append; a lock held
// for longer (a program that is hung, or hostile) does not keep the record out.
bool LockForAppend(int fd) {
  for (int tries = 0; tries < 200; ++tries) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

bool HistoryFile::Append(const HistoryRecord& record, std::string* error) const {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (path_.empty()) return fail("no history file (no home folder)");
  const std::string shown = path_.string();
  std::string why;
  const std::filesystem::path folder =
      path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  if (path_.has_parent_path() && !MakeFolders(folder, why)) return fail(why);
  // The folder itself: no link, the running user's (else whoever owns it could swap the file).
  Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.Get() < 0) {
    const int openError = errno;
    struct stat link {};
    if (openError == ELOOP || (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode)))
      return fail("the history folder " + folder.string() +
                  " is a symbolic link; it is never followed");
    if (openError == ENOTDIR) return fail("cannot create " + folder.string() + ": it is no folder");
    return fail(ErrnoText("cannot open", folder.string(), openError));
  }
  struct stat folderInfo {};
  if (::fstat(dir.Get(), &folderInfo) != 0)
    return fail(ErrnoText("cannot open", folder.string(), errno));
  if (folderInfo.st_uid != ::geteuid())
    return fail("the history folder " + folder.string() + " belongs to another user (uid " +
                std::to_string(folderInfo.st_uid) + "); the history is kept only in one's own");

  const std::string name = path_.filename().string();
  Descriptor file(OpenHistory(dir.Get(), name.c_str(), shown, O_RDWR | O_APPEND | O_CREAT, why));
  if (file.Get() < 0) return fail(why);
  LockForAppend(file.Get());

  struct stat before {};
  if (::fstat(file.Get(), &before) != 0) return fail(ErrnoText("cannot write", shown, errno));
  std::string text;
  if (before.st_size > 0) {
    char last = '\n';
    if (::pread(file.Get(), &last, 1, before.st_size - 1) == 1 && last != '\n') text = "\n";
  }
  text += EncodeHistoryLine(record);
  text += '\n';

  // A short write is followed by another, which gives the real reason (no room, too large);
  // a short write alone sets no errno.
  size_t done = 0;
  int failure = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.Get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (n == 0) {
      failure = EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (failure != 0) {
    std::string message = ErrnoText("cannot write", shown, failure);
    if (done > 0) {
      // Cut the torn line back, unless another program has appended since (then the next
      // record's leading newline keeps it apart).
      struct stat after {};
      if (::fstat(file.Get(), &after) == 0 &&
          after.st_size == before.st_size + static_cast<off_t>(done) &&
          ::ftruncate(file.Get(), before.st_size) == 0) {
        message += " (the history was left as it was)";
      }
    }
    return fail(message);
  }
  if (file.Close() != 0) return fail(ErrnoText("cannot write", shown, errno));
  return true;
}

HistoryReadResult HistoryFile::ReadLast(size_t count) const {
  HistoryReadResult result;
  if (path_.empty()) {
    result.Missing = true;
    return result;
  }
  const std::string shown = path_.string();
  Descriptor file(
      OpenHistory(AT_FDCWD, path_.c_str(), shown, O_RDONLY, result.Error, &result.Missing));
  if (file.Get() < 0) return result;
  return ReadHistoryFrom(file.Get(), shown, count);
}

HistoryReadResult ReadHistoryFrom(int fd, const std::string& name, size_t count) {
  HistoryReadResult result;
  std::deque<HistoryRecord> last;
  std::string line;
  bool overlong = false;  // the line being read has passed the limit; it is skipped to its end
  auto finishLine = [&] {
    if (overlong) {
      ++result.UnreadableLines;
    } else if (!line.empty()) {
      std::optional<HistoryRecord> record = DecodeHistoryLine(line, nullptr);
      if (!record) {
        ++result.UnreadableLines;
      } else {
        last.push_back(std::move(*record));
        if (count != 0 && last.size() > count) last.pop_front();
      }
    }
    line.clear();
    overlong = false;
  };
  std::array<char, 64 * 1024> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result.Error = ErrnoText("cannot read", name, errno);
      break;
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      const size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!overlong) {
        if (line.size() + piece.size() > kMaxHistoryLineBytes) {
          overlong = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      finishLine();
      chunk.remove_prefix(end + 1);
    }
  }
  if (overlong || !line.empty()) finishLine();
  result.Records.assign(std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
  return result;
}

}  // namespace halvex
