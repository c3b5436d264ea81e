// SPDX-License-Identifier: Apache-2.0
#include "jobfile/job_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/regular_file.h"

namespace halvex {

JobFile::~JobFile() {
  Close();
}

bool JobFile::Open(const std::filesystem::path& path) {
  Close();
  openError_.clear();
  // A folder opens read-only on Linux but is no job file, and a named pipe would hold the open
  // until something writes to it.
  fd_ = OpenRegularFile(path, O_RDONLY, openError_);
  return fd_ >= 0;
}

void JobFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool JobFile::Seek(uint64_t offset) {
  if (fd_ < 0) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

size_t JobFile::Read(uint8_t* data, size_t size) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd_, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

uint64_t JobFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

}  // namespace halvex
