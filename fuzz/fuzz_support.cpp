// SPDX-License-Identifier: Apache-2.0
#include "fuzz/fuzz_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace halvex::fuzz {

void QuietPanel::ShowMessage(const std::string& text) {
  ++messageCount;
  // A message is text for the operator; reading every byte of it lets the sanitizers check
  // that it is a whole, live string.
  volatile size_t sum = 0;
  for (const char c : text) sum = sum + static_cast<unsigned char>(c);
}

void QuietPanel::SetProgressRange(uint32_t /*low*/, uint32_t high) {
  lastRangeHigh = high;
}

void QuietPanel::SetProgressPosition(uint32_t position) {
  lastPosition = position;
}

MemoryFile::MemoryFile() {
  fd_ = ::memfd_create("halvex-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
  ::close(fd_);
}

void MemoryFile::Assign(const uint8_t* data, size_t size) {
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd_, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
}

std::string MemoryFile::Contents() const {
  std::string out;
  char buf[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return out;
}

}  // namespace halvex::fuzz
