// SPDX-License-Identifier: Apache-2.0
#pragma once
// Our INI file: sections headed by "[name]" lines, one "key=value" line per key. The reader hands
// a section's lines back as they stand; the writer replaces the file as a whole (a temporary file
// in the same folder, then a rename), so a failed or interrupted write leaves the old file or no
// file, never half of one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvex {

using IniEntries = std::vector<std::pair<std::string, std::string>>;

// What a bounded section read found.
struct SectionRead {
  std::vector<std::string> Lines;
  bool Found = false;  // the file has the section (it may be empty)
  std::string Error;   // why the file could not be read; empty when it could
};

class IniFile {
 public:
  explicit IniFile(std::filesystem::path path);

  // Every non-blank line of the first section named `section` (compared without regard to case,
  // as the platform INI services do), comment lines included, in file order, each without its
  // line end (LF, CRLF or a CR alone). Empty when the file cannot be read or has no such section.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The same, reading no more than the section needs: the lines are taken until, each counted
  // with one byte for its end, they hold `byteLimit` bytes; the last one is cut to fit. No line,
  // however long, and no file, however large, is held beyond that.
  SectionRead ReadSection(std::string_view section, size_t byteLimit) const;

  // Sets `entries` in `section`, in their order: a key already in the section gets the new value
  // in its line, a new key is added at the end of the section, a missing section is added at the
  // end of the file, and every other line stays as it was. Creates the file, never its folder.
  // False when the file could not be written; the file is then as it was.
  bool WriteEntries(std::string_view section, const IniEntries& entries) const;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace halvex
