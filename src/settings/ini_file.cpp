// SPDX-License-Identifier: Apache-2.0
#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/regular_file.h"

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

// The longest section name a bounded read tells apart; a longer one names no section we read.
constexpr size_t kHeaderNameBytes = 4096;

// Closes a descriptor when it goes out of scope.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

// One line as the reader hands it over: its text, cut to what the caller keeps, and what the
// whole line was, so a cut line is judged as the line it is.
struct LineRead {
  std::string Text;
  bool Blank = true;    // nothing but blanks in the whole line
  bool Header = false;  // the first non-blank is "[" and a "]" follows somewhere in the line
  // A header's name: between the "[" and the first "]", without the blanks around it, as
  // SectionName gives it; NameTooLong when it would be longer than kHeaderNameBytes.
  std::string HeaderName;
  bool NameTooLong = false;
};

// Reads a file line by line in fixed chunks, so no line and no file can make it hold more than
// a chunk and what the caller keeps of a line. Line ends are LF, CRLF and a CR alone (as old Mac
// editors write); a UTF-8 byte-order mark at the start of the file (as Windows editors write) is
// not part of the first line.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line, keeping at most `keep` bytes of its text. False at the end of the file or on
  // a read error (see Failed). With `lastWanted` the caller wants no line after this one: once
  // `keep` bytes are kept and they show a line that is neither blank nor a header, the rest of
  // it is not read at all.
  bool Next(size_t keep, LineRead& line, bool lastWanted = false) {
    line.Text.clear();
    line.Blank = true;
    line.Header = false;
    line.HeaderName.clear();
    line.NameTooLong = false;
    bool any = false;
    bool bracketFirst = false;
    bool inName = false;  // after the "[" of a header, before its "]"
    std::string blanks;   // blanks inside the name, kept until a non-blank follows them
    for (;;) {
      if (pos_ == len_ && !Fill()) return any;
      const char c = chunk_[pos_++];
      if (afterCr_) {
        afterCr_ = false;
        if (c == '\n') continue;  // the LF of a CRLF
      }
      if (c == '\n') return true;
      if (c == '\r') {
        afterCr_ = true;
        return true;
      }
      any = true;
      if (inName) {
        if (c == ']') {
          inName = false;
          line.Header = true;
        } else if (IsBlank(c)) {
          if (!line.HeaderName.empty() && blanks.size() <= kHeaderNameBytes) blanks.push_back(c);
        } else if (line.HeaderName.size() + blanks.size() < kHeaderNameBytes) {
          line.HeaderName += blanks;
          line.HeaderName.push_back(c);
          blanks.clear();
        } else {
          line.NameTooLong = true;
        }
      } else if (line.Blank && !IsBlank(c)) {
        bracketFirst = inName = c == '[';
      }
      if (!IsBlank(c)) line.Blank = false;
      if (line.Text.size() < keep) {
        line.Text.push_back(c);
      } else if (lastWanted && !line.Blank && !bracketFirst) {
        return true;
      }
    }
  }

  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

 private:
  bool Fill() {
    pos_ = len_ = 0;
    if (done_) return false;
    // The first chunk is read until it holds the three bytes of a byte-order mark or the file
    // has ended, so the mark is seen whatever sizes the reads come in.
    while (len_ < (first_ ? 3 : 1)) {
      const ssize_t n = ::read(fd_, chunk_.data() + len_, chunk_.size() - len_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = errno;
      if (n <= 0) {
        done_ = true;
        break;
      }
      len_ += static_cast<size_t>(n);
    }
    if (first_) {
      first_ = false;
      if (len_ >= 3 && std::string_view(chunk_.data(), 3) == "\xEF\xBB\xBF") pos_ = 3;
    }
    return pos_ < len_;
  }

  int fd_;
  std::array<char, 64 * 1024> chunk_{};
  size_t pos_ = 0;
  size_t len_ = 0;
  bool first_ = true;
  bool done_ = false;
  int error_ = 0;  // errno of a failed read
  bool afterCr_ = false;
};

// The file's lines without their line ends; none when the file cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::filesystem::path& path) {
  std::string why;
  const int fd = OpenRegularFile(path, O_RDONLY, why);
  if (fd < 0) return std::nullopt;
  const FdCloser closer(fd);
  LineReader reader(fd);
  std::vector<std::string> lines;
  LineRead line;
  while (reader.Next(std::string::npos, line)) lines.push_back(std::move(line.Text));
  if (reader.Failed()) return std::nullopt;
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

SectionRead IniFile::ReadSection(std::string_view section, size_t byteLimit) const {
  SectionRead result;
  const int fd = OpenRegularFile(path_, O_RDONLY, result.Error);
  if (fd < 0) return result;
  const FdCloser closer(fd);
  LineReader reader(fd);
  LineRead line;
  size_t used = 0;
  // Outside the section no text is kept, only whether the line heads it; inside it, a line is
  // kept as far as the limit leaves room, and a line that fills the room is the last one read.
  while (result.Found ? reader.Next(byteLimit - used, line, true) : reader.Next(0, line)) {
    if (line.Header) {
      if (result.Found) break;  // the next section ends this one: the rest is never read
      result.Found = !line.NameTooLong && EqualNoCase(line.HeaderName, section);
      continue;
    }
    if (!result.Found || line.Blank) continue;
    used = line.Text.size() + 1 > byteLimit - used ? byteLimit : used + line.Text.size() + 1;
    result.Lines.push_back(std::move(line.Text));
    if (used >= byteLimit) break;  // the section holds all the caller takes
  }
  if (reader.Failed()) {
    result.Error = std::strerror(reader.Error());
    result.Lines.clear();
    result.Found = false;
  }
  return result;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
  return ReadSection(section, std::string::npos).Lines;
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
