#include "history/job_history.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

namespace halvex {

namespace {

using nlohmann::json;

struct ResultName {
  HistoryResult Result;
  std::string_view Name;
};
constexpr std::array<ResultName, 5> kResultNames = {{
    {HistoryResult::Completed, "completed"},
    {HistoryResult::EndedByPrinter, "ended-by-printer"},
    {HistoryResult::Stopped, "stopped"},
    {HistoryResult::Refused, "refused"},
    {HistoryResult::Interrupted, "interrupted"},
}};

// Reads `key` of `object` into `out` when it is there with the right type; a record written by
// an older or newer program may lack a key or carry more.
template <typename T>
bool Take(const json& object, const char* key, T& out) {
  const auto it = object.find(key);
  if (it == object.end()) return false;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!it->is_string()) return false;
  } else if constexpr (std::is_signed_v<T>) {
    // Negative or not: the operator may have typed either.
    if (!it->is_number_integer()) return false;
  } else {
    if (!it->is_number_unsigned()) return false;
  }
  out = it->get<T>();
  return true;
}

std::string ErrnoText(const char* what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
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
  auto fail = [error](const char* why) -> std::optional<HistoryRecord> {
    if (error != nullptr) *error = why;
    return std::nullopt;
  };
  const json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return fail("not a JSON object");
  HistoryRecord r;
  std::string result;
  if (!Take(j, "kind", r.Kind) || !Take(j, "result", result)) return fail("no kind or result");
  const std::optional<HistoryResult> parsed = HistoryResultFromName(result);
  if (!parsed) return fail("unknown result");
  r.Result = *parsed;
  Take(j, "file", r.FilePath);
  uint64_t size = 0;
  if (Take(j, "file_size", size)) r.FileSize = size;
  if (const auto h = j.find("header"); h != j.end() && h->is_object()) {
    HistoryHeader header;
    Take(*h, "row_count", header.RowCount);
    Take(*h, "bits_per_pixel", header.BitsPerPixel);
    Take(*h, "x_resolution", header.XResolution);
    Take(*h, "y_resolution", header.YResolution);
    Take(*h, "row_bytes", header.RowBytes);
    Take(*h, "print_direction", header.PrintDirection);
    Take(*h, "image_mode", header.ImageMode);
    r.Header = header;
  }
  if (const auto o = j.find("operator"); o != j.end() && o->is_object()) {
    Take(*o, "uv_led_interval", r.Operator.UvLedInterval);
    Take(*o, "add_white_times", r.Operator.AddWhiteTimes);
    Take(*o, "feather_type", r.Operator.FeatherType);
    Take(*o, "full_channel_mask", r.Operator.FullChannelMask);
  }
  Take(j, "start", r.StartTime);
  Take(j, "end", r.EndTime);
  Take(j, "message", r.Message);
  Take(j, "bands_printed", r.BandsPrinted);
  Take(j, "bands_skipped", r.BandsSkipped);
  if (const auto c = j.find("recoveries"); c != j.end() && c->is_object()) {
    Take(*c, "band_resends", r.Recoveries.BandResends);
    Take(*c, "ready_resumes", r.Recoveries.ReadyResumes);
    Take(*c, "pass_resends", r.Recoveries.PassResends);
    Take(*c, "failed_reopens", r.Recoveries.FailedReopens);
  }
  Take(j, "printer_time_ms", r.PrinterTimeMs);
  int32_t ippJobId = 0;
  if (Take(j, "ipp_job_id", ippJobId)) r.IppJobId = ippJobId;
  Take(j, "user", r.User);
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

bool HistoryFile::Append(const HistoryRecord& record, std::string* error) const {
  auto fail = [error](std::string why) {
    if (error != nullptr) *error = std::move(why);
    return false;
  };
  if (path_.empty()) return fail("no history file (no home folder)");
  std::error_code ec;
  if (path_.has_parent_path()) {
    std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) return fail("cannot create " + path_.parent_path().string() + ": " + ec.message());
  }
  const std::string line = EncodeHistoryLine(record) + "\n";
  const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(ErrnoText("cannot open", path_));
  // One write: with O_APPEND the line lands whole at the end, whoever else appends.
  ssize_t written = 0;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const bool whole = written == static_cast<ssize_t>(line.size());
  std::string why = whole ? std::string() : ErrnoText("cannot write", path_);
  if (::close(fd) != 0 && whole) why = ErrnoText("cannot write", path_);
  if (!why.empty()) return fail(why);
  return true;
}

HistoryReadResult HistoryFile::ReadLast(size_t count) const {
  HistoryReadResult result;
  std::error_code ec;
  if (path_.empty() || !std::filesystem::exists(path_, ec)) {
    result.Missing = true;
    return result;
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    result.Error = ErrnoText("cannot read", path_);
    return result;
  }
  std::deque<HistoryRecord> last;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::optional<HistoryRecord> record = DecodeHistoryLine(line, nullptr);
    if (!record) {
      ++result.UnreadableLines;
      continue;
    }
    last.push_back(std::move(*record));
    if (count != 0 && last.size() > count) last.pop_front();
  }
  if (in.bad()) result.Error = ErrnoText("cannot read", path_);
  result.Records.assign(std::make_move_iterator(last.begin()), std::make_move_iterator(last.end()));
  return result;
}

}  // namespace halvex
