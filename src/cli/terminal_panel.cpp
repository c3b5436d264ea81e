// SPDX-License-Identifier: Apache-2.0
#include "cli/terminal_panel.h"

namespace halvex::cli {

void TerminalPanel::ShowMessage(const std::string& text) {
  std::fputs(text.c_str(), out_);
  // Some messages end with their own line break; every message ends with one on the terminal.
  if (text.empty() || text.back() != '\n') std::fputc('\n', out_);
  std::fflush(out_);
}

}  // namespace halvex::cli
