// SPDX-License-Identifier: Apache-2.0
#pragma once
// The operator panel of the command line: messages go to stderr, where the window would show a
// message box; there is no operator to wait for.

#include <cstdio>

#include "common/operator_panel.h"

namespace halvex::cli {

class TerminalPanel : public OperatorPanel {
 public:
  explicit TerminalPanel(std::FILE* out = stderr) : out_(out) {}
  void ShowMessage(const std::string& text) override;
  void SetProgressRange(uint32_t, uint32_t) override {}
  void SetProgressPosition(uint32_t) override {}
  void WorkerFinished() override {}

 private:
  std::FILE* out_;
};

}  // namespace halvex::cli
