#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>

namespace halvex {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The name of a "[name]" line, or none for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  const std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const size_t close = t.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

std::string_view KeyOf(std::string_view line) {
  const size_t eq = line.find('=');
  return Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
}

// The file's lines without their line ends; none when the file cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  if (in.bad()) return std::nullopt;
  return lines;
}

// Where a section's lines lie: [first, end) after its header line.
struct SectionRange {
  size_t header;
  size_t first;
  size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto name = SectionName(lines[i]);
    if (!name || !EqualNoCase(*name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end])) ++end;
    return SectionRange{i, i + 1, end};
  }
  return std::nullopt;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `text` to a temporary file beside `path` and renames it over `path`: readers see the
// old file or the new one, and a failure leaves no stray temporary file.
bool ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  std::string temp = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp makes the file private; settings are for everyone who runs the program.
  bool ok = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> entries;
  const auto lines = ReadLines(path_);
  if (!lines) return entries;
  const auto range = FindSection(*lines, section);
  if (!range) return entries;
  for (size_t i = range->first; i < range->end; ++i) {
    if (!Trim((*lines)[i]).empty()) entries.push_back((*lines)[i]);
  }
  return entries;
}

bool IniFile::WriteEntries(std::string_view section, const IniEntries& entries) const {
  std::error_code ec;
  std::vector<std::string> lines;
  if (std::filesystem::exists(path_, ec)) {
    auto existing = ReadLines(path_);
    // A file that exists but cannot be read is not replaced: its lines would be lost.
    if (!existing) return false;
    lines = std::move(*existing);
  }

  auto range = FindSection(lines, section);
  if (!range) {
    lines.push_back("[" + std::string(section) + "]");
    range = SectionRange{lines.size() - 1, lines.size(), lines.size()};
  }
  for (const auto& entry : entries) {
    // Named, not a structured binding: clang 14 cannot capture a binding in the lambda below.
    const std::string& key = entry.first;
    std::string line = key + "=" + entry.second;
    auto it = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(range->first),
                           lines.begin() + static_cast<std::ptrdiff_t>(range->end),
                           [&](const std::string& l) {
                             return l.find('=') != std::string::npos && EqualNoCase(KeyOf(l), key);
                           });
    if (it != lines.begin() + static_cast<std::ptrdiff_t>(range->end)) {
      *it = std::move(line);
    } else {
      // After the section's last non-blank line, so blank lines that part it from the next
      // section stay where they are.
      size_t at = range->end;
      while (at > range->first && Trim(lines[at - 1]).empty()) --at;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
      ++range->end;
    }
  }

  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return ReplaceFile(path_, text);
}

}  // namespace halvex
