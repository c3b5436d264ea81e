// SPDX-License-Identifier: Apache-2.0
#pragma once
// A fresh folder per test, removed when the test ends.

#include <cstddef>
#include <filesystem>

namespace halvex::test {

// The file descriptors this process holds open now: a step that leaves a file open shows as one
// more than before it.
size_t OpenFileDescriptors();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvex::test
