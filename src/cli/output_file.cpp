// SPDX-License-Identifier: Apache-2.0
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

namespace halvex::cli {

namespace {

// The process's umask, without changing it (a thread may be creating a file meanwhile).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// The file `path` leads to: absolute, through every link, also one that leads to a file not
// made yet (weakly_canonical alone keeps such a link as it is).
std::filesystem::path Resolved(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // As many links as the system follows for an open.
  for (int hops = 0; hops < 40 && std::filesystem::is_symlink(p, ec); ++hops) {
    const std::filesystem::path next = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
  std::filesystem::path canonical = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : canonical;
}

std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {};
  struct stat sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Resolved(a) == Resolved(b);
}

OutputFile::OutputFile(std::string what, std::filesystem::path path)
    : what_(std::move(what)), path_(std::move(path)) {}

OutputFile::~OutputFile() {
  Discard();
}

bool OutputFile::Prepare(const std::vector<std::filesystem::path>& inputs, std::string* error) {
  for (const std::filesystem::path& input : inputs) {
    if (input.empty() || !SameFile(path_, input)) continue;
    *error = "the " + what_ + " " + Quoted(path_) + " is the same file as " + Quoted(input) +
             "; writing it would destroy that file";
    return false;
  }
  // Through a link to the file it names, so the link stays a link.
  target_ = Resolved(path_);
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      *error = "cannot write the " + what_ + " " + Quoted(path_) + ": it is a folder";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      writePath_ = target_;
      temporary_ = false;
      return true;
    }
  }
  std::string name =
      (target_.parent_path() / ("." + target_.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot write the " + what_ + " " + Quoted(path_) + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes it private; the finished file gets the mode a new file of the user gets.
  ::fchmod(fd, 0666 & ~CurrentUmask());
  ::close(fd);
  writePath_ = name;
  temporary_ = true;
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (!temporary_) return true;
  if (::rename(writePath_.c_str(), target_.c_str()) != 0) {
    *error = "cannot write the " + what_ + " " + Quoted(path_) + ": " + std::strerror(errno);
    Discard();
    return false;
  }
  temporary_ = false;
  return true;
}

std::string OutputFile::InTermsOfPath(std::string message) const {
  const std::string temporary = writePath_.string();
  if (temporary.empty()) return message;
  if (const size_t at = message.find(temporary); at != std::string::npos)
    message.replace(at, temporary.size(), path_.string());
  return message;
}

void OutputFile::Discard() {
  if (!temporary_) return;
  ::unlink(writePath_.c_str());
  temporary_ = false;
}

}  // namespace halvex::cli
