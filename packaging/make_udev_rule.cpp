// SPDX-License-Identifier: Apache-2.0
// Writes the udev rule for the printers of the device table, so the rule can never drift from
// the ids the libusb port looks for. Run by the build: make_udev_rule <output file>.

#include <cstdio>
#include <string>

#include "usb/device_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <rule file to write>\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const std::string text = halvex::UdevRuleText();
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "%s: cannot write the rule\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
