// Fuzzes the feed-step settings loader on any file content: the INI section reader and the
// positional read of the 24 steps. Checks beyond "no crash": an existing file is only read, never
// rewritten or completed; the reader hands back lines without their LF, none of them blank; and the
// same file always loads the same table.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

  for (const std::string& line : IniFile(file.Path()).ReadSection(kStepSection)) {
    if (line.find('\n') != std::string::npos) Fail("a section line holds a line end");
    if (line.find_first_not_of(" \t") == std::string::npos) Fail("a blank line came back");
  }

  StepTable second;
  second.Steps.fill(-1);  // a table that held other values before
  StepSettings(second, file.Path()).LoadStepSettings();
  if (first.Steps != second.Steps) Fail("the same file loaded two different tables");
  return 0;
}
