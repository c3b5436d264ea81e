// SPDX-License-Identifier: Apache-2.0
// halvex-server: the printer on the network, an IPP printer application on PAPPL.

#include "server/halvex_server.h"

int main(int argc, char* argv[]) {
  halvex::server::HalvexServer server;
  return server.Main(argc, argv);
}
