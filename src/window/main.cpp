// SPDX-License-Identifier: Apache-2.0
// halvex: the operator window.
#include "window/halvex_app.h"

int main(int argc, char** argv) {
  halvex::CHalvexApp app;
  return app.InitInstance(argc, argv);
}
