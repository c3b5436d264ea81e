// SPDX-License-Identifier: Apache-2.0
// Fuzzes the feed-step settings loader on any file content: the INI section reader and the
// positional read of the 24 steps. Checks beyond "no crash": an existing file is only read, never
// rewritten or completed; the reader hands back lines without their line ends, none of them
// blank; the bounded read is the whole read cut at its limit; the same file always loads the same
// table; and every step of 0, and only those, has its refusal.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "settings/ini_file.h"
#include "settings/step_settings.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "settings_file_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  static fuzz::MemoryFile file;
  file.Assign(data, size);

  StepTable first;
  StepSettings(first, file.Path()).LoadStepSettings();
  if (file.Contents() != std::string(reinterpret_cast<const char*>(data), size))
    Fail("loading an existing settings file changed it");

  const std::vector<std::string> whole = IniFile(file.Path()).ReadSection(kStepSection);
  for (const std::string& line : whole) {
    if (line.find_first_of("\r\n") != std::string::npos) Fail("a section line holds a line end");
    if (line.find_first_not_of(" \t") == std::string::npos) Fail("a blank line came back");
  }
  // The bounded read the loader makes, at the loader's limit and at a small one that cuts lines
  // and stops in the middle of the section: the lines of the whole read, in order, until they
  // hold the limit, the last one cut to fit.
  for (const size_t limit : {size_t{19998}, size_t{40}}) {
    const SectionRead bounded = IniFile(file.Path()).ReadSection(kStepSection, limit);
    if (!bounded.Error.empty()) Fail("a readable file was reported unreadable");
    if (bounded.Lines.size() > whole.size()) Fail("the bounded read found more lines");
    if (!bounded.Found && !whole.empty()) Fail("the bounded read missed the section");
    size_t used = 0;
    for (size_t i = 0; i < bounded.Lines.size(); ++i) {
      const std::string& line = bounded.Lines[i];
      if (whole[i].compare(0, line.size(), line) != 0) Fail("a bounded line is not the line");
      if (line.size() < whole[i].size() && used + line.size() != limit)
        Fail("a line was cut before the limit");
      used += line.size() + 1;
    }
    if (used < limit && bounded.Lines.size() < whole.size()) Fail("the bounded read stopped early");
  }

  StepTable second;
  second.Steps.fill(-1);  // a table that held other values before
  StepSettings(second, file.Path()).LoadStepSettings();
  if (first.Steps != second.Steps) Fail("the same file loaded two different tables");
  if (first.Source != StepSource::File && first.Source != StepSource::NoSection)
    Fail("an existing readable file loaded as something else");
  for (size_t p = 0; p < kStepCount; ++p) {
    const auto problem = ZeroFeedStepProblem(first, p);
    if (problem.has_value() != (first.Steps[p] == 0)) Fail("a step of 0 went unsaid or vice versa");
    if (problem && problem->find(kStepKeys[p].Key) == std::string::npos)
      Fail("the refusal does not name the key");
  }
  return 0;
}
