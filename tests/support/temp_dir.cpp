// SPDX-License-Identifier: Apache-2.0
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace halvex::test {

// Gives tests a folder of their own and a count of open descriptors. Reading /proc/self/fd takes a
// descriptor itself, which the count includes, so only the difference between two calls means
// something.
size_t OpenFileDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

TempDir::TempDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  if (const char* dir = std::getenv("HALVEX_TEST_TMP")) base = dir;
  std::filesystem::create_directories(base);
  // mkdtemp replaces the X characters in place, so it needs a writable copy.
  std::string pattern = (base / "halvex-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace halvex::test
