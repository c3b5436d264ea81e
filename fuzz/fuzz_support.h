// SPDX-License-Identifier: Apache-2.0
#pragma once
// Small helpers shared by the fuzz targets: an operator panel that answers at once, and an
// in-memory file that code taking a path can open like any other file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/operator_panel.h"

namespace halvex::fuzz {

// Every message is taken as answered with OK at once; the fuzz targets only count them.
class QuietPanel final : public OperatorPanel {
 public:
  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t low, uint32_t high) override;
  void SetProgressPosition(uint32_t position) override;
  void WorkerFinished() override { ++finishCount; }

  size_t messageCount = 0;
  size_t finishCount = 0;
  uint32_t lastRangeHigh = 0;
  uint32_t lastPosition = 0;
};

// An anonymous in-memory file (memfd), reachable by path through /proc/self/fd. Nothing is left
// on disk when a fuzz run stops, however it stops.
class MemoryFile {
 public:
  MemoryFile();
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Replaces the contents with `size` bytes of `data`.
  void Assign(const uint8_t* data, size_t size);
  // The current contents, to show that a reader left the file as it was.
  std::string Contents() const;
  const std::filesystem::path& Path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace halvex::fuzz
