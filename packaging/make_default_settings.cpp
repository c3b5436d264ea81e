// SPDX-License-Identifier: Apache-2.0
// Writes the default feed-step settings file, exactly as the program writes it when it finds
// none, so the packaged file can never drift from the built-in defaults:
// make_default_settings OUTPUT.ini (OUTPUT must not exist yet).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "settings/step_settings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ini\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  std::filesystem::remove(out, ec);
  halvex::StepTable table;
  halvex::StepSettings settings(table, out);
  settings.LoadStepSettings();
  if (!std::filesystem::is_regular_file(out, ec)) {
    std::fprintf(stderr, "%s: the defaults were not written\n", argv[1]);
    return 1;
  }
  return 0;
}
