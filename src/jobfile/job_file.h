// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one job file object: opened read-only by Open File and by Print, read at absolute
// positions, closed by whoever opened it. Reads report how many bytes arrived.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace halvex {

class JobFile {
 public:
  JobFile() = default;
  ~JobFile();
  JobFile(const JobFile&) = delete;
  JobFile& operator=(const JobFile&) = delete;

  // Opens `path` for reading only, closing any file opened before. False when it cannot be opened
  // or is no regular file (a folder, a named pipe, a device: refused without waiting on them);
  // OpenError() then says why.
  bool Open(const std::filesystem::path& path);
  // Why the last Open failed, in the operator's words ("no such file", ...); empty after a
  // successful one.
  const std::string& OpenError() const { return openError_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Positions the file at `offset` bytes from its start.
  bool Seek(uint64_t offset);
  // Reads up to `size` bytes from the current position; returns the bytes read (0 at the end or
  // on an error).
  size_t Read(uint8_t* data, size_t size);
  // The size of the open file in bytes, 0 when none is open.
  uint64_t Size() const;

 private:
  int fd_ = -1;
  std::string openError_;
};

}  // namespace halvex
