// SPDX-License-Identifier: Apache-2.0
// `halvex_preview_compare CLI.png SERVER.png`: the command line's preview of a file, scaled as
// the server scales its previews, must equal the server's preview pixel for pixel. Exit 0 when
// they do, 1 with the first difference when not, 2 when a picture cannot be read.
#include <cstdio>

#include "prn/png_image.h"
#include "server/job_preview.h"

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s CLI.png SERVER.png\n", argv[0]);
    return 2;
  }
  halvex::RgbaImage cli, server;
  for (auto [path, image] : {std::pair{argv[1], &cli}, std::pair{argv[2], &server}}) {
    if (auto error = halvex::ReadPngImage(path, *image)) {
      std::fprintf(stderr, "%s: %s\n", path, error->c_str());
      return 2;
    }
  }
  const halvex::RgbaImage scaled = halvex::server::ScaleDownForWeb(cli);
  if (scaled.Width != server.Width || scaled.Height != server.Height) {
    std::fprintf(stderr, "sizes differ: %ux%u (scaled from %ux%u) against %ux%u\n", scaled.Width,
                 scaled.Height, cli.Width, cli.Height, server.Width, server.Height);
    return 1;
  }
  for (uint32_t y = 0; y < scaled.Height; ++y) {
    for (uint32_t x = 0; x < scaled.Width; ++x) {
      const uint8_t* a = scaled.At(x, y);
      const uint8_t* b = server.At(x, y);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3]) {
        std::fprintf(stderr, "pixel %u,%u differs: %u %u %u %u against %u %u %u %u\n", x, y, a[0],
                     a[1], a[2], a[3], b[0], b[1], b[2], b[3]);
        return 1;
      }
    }
  }
  std::printf("same: %ux%u\n", server.Width, server.Height);
  return 0;
}
