// SPDX-License-Identifier: Apache-2.0
// Writes the application icon as a PNG for the desktop entry: make_icon OUTPUT.png
#include <cstdio>

#include "window/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (!halvex::DrawAppIcon().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 2;
  }
  return 0;
}
