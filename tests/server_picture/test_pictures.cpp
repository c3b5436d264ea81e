// SPDX-License-Identifier: Apache-2.0
// halvex-test-pictures DIR: writes the pictures the server's picture tests print, each exactly
// 50.8 x 25.4 mm at 720 dpi (1440 x 720 pixels) so that PAPPL hands them over unscaled:
//   picture.png       RGBA with transparent squares, no pure white (bare surface to the server)
//   picture.jpg       dark RGB, JFIF density 720 dpi
//   picture-jpg.png   picture.jpg decoded as PAPPL decodes it (libjpeg's defaults, RGB out), for
//                     make-prn, which reads PNG only
//   picture.pwg       picture.png put onto white, as one sRGB PWG raster page of 50.8 x 25.4 mm
//                     at 720 dpi (what a client that renders the picture for the page sends)
//   picture.urf       the same page as Apple raster
// halvex-test-pictures --pwg OUT.pwg MEDIA TYPE: one PWG raster page of the PWG media size MEDIA
// (iso_a4_210x297mm, ...) at 720 dpi, TYPE srgb_8 or sgray_8: white with one small dark mark near
// the top, so that a printer skips nearly all of it as blank.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <cups/raster.h>
#include <jpeglib.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "prn/png_image.h"

namespace {

constexpr uint32_t kWidth = 1440;
constexpr uint32_t kHeight = 720;

uint8_t Ramp(uint32_t value, uint32_t limit) {
  return static_cast<uint8_t>(value % 256 * limit / 255);
}

bool WriteJpeg(const std::filesystem::path& path, const std::vector<uint8_t>& rgb) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  info.write_JFIF_header = TRUE;
  info.density_unit = 1;  // dots per inch
  info.X_density = 720;
  info.Y_density = 720;
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) + size_t{info.next_scanline} * kWidth * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return std::fclose(file) == 0;
}

bool DecodeJpeg(const std::filesystem::path& path, halvex::RgbaImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.quantize_colors = FALSE;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image = halvex::RgbaImage(info.output_width, info.output_height);
  std::vector<uint8_t> row(size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    const uint32_t y = info.output_scanline;
    JSAMPROW rowPointer = row.data();
    jpeg_read_scanlines(&info, &rowPointer, 1);
    for (uint32_t x = 0; x < info.output_width; ++x) {
      uint8_t* p = image.At(x, y);
      p[0] = row[x * 3];
      p[1] = row[x * 3 + 1];
      p[2] = row[x * 3 + 2];
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

// Writes one PWG raster page (Apple raster with `mode` CUPS_RASTER_WRITE_APPLE) of `size` at
// 720 dpi, its lines made by `fill` (y, the line of cupsBytesPerLine bytes, bytes per pixel).
template <typename Fill>
int WritePwg(const char* path, pwg_media_t* size, const char* type, Fill fill,
             cups_mode_t mode = CUPS_RASTER_WRITE_PWG) {
  cups_page_header2_t header;
  if (!cupsRasterInitPWGHeader(&header, size, type, 720, 720, "one-sided", nullptr)) {
    std::fprintf(stderr, "%s\n", cupsLastErrorString());
    return 2;
  }
  header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  cups_raster_t* raster = cupsRasterOpen(fd, mode);
  bool ok = raster != nullptr && cupsRasterWriteHeader2(raster, &header);
  const uint32_t bpp = header.cupsBitsPerPixel / 8;
  std::vector<uint8_t> line(header.cupsBytesPerLine);
  for (uint32_t y = 0; ok && y < header.cupsHeight; ++y) {
    fill(y, line, bpp);
    ok = cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine) ==
         header.cupsBytesPerLine;
  }
  if (raster != nullptr) cupsRasterClose(raster);
  if (close(fd) != 0 || !ok) {
    std::fprintf(stderr, "cannot write %s\n", path);
    return 1;
  }
  return 0;
}

int WritePwgPage(const char* path, const char* media, const char* type) {
  pwg_media_t* size = pwgMediaForPWG(media);
  if (size == nullptr) {
    std::fprintf(stderr, "no PWG media %s\n", media);
    return 2;
  }
  return WritePwg(path, size, type, [](uint32_t y, std::vector<uint8_t>& line, uint32_t bpp) {
    std::fill(line.begin(), line.end(), 255);
    // A mark 20 mm wide and 1 mm tall, 5 mm from the top and the left edge.
    if (y >= 142 && y < 170) {
      for (uint32_t x = 142; x < 709 && x * bpp < line.size(); ++x) {
        for (uint32_t c = 0; c < bpp; ++c)
          line[x * bpp + c] = static_cast<uint8_t>(40 * c + x % 50);
      }
    }
  });
}

// The picture as a client renders it for a page of its size: its transparent parts on white.
int WritePicturePage(const std::filesystem::path& path, const halvex::RgbaImage& picture,
                     cups_mode_t mode) {
  // 50.8 x 25.4 mm in hundredths of a millimetre: 1440 x 720 pixels at 720 dpi.
  pwg_media_t* size = pwgMediaForSize(5080, 2540);
  if (size == nullptr) return 2;
  return WritePwg(
      path.c_str(), size, "srgb_8",
      [&](uint32_t y, std::vector<uint8_t>& line, uint32_t) {
        for (uint32_t x = 0; x < picture.Width && x * 3 + 2 < line.size(); ++x) {
          const uint8_t* p = picture.At(x, y);
          for (uint32_t c = 0; c < 3; ++c) line[x * 3 + c] = p[3] == 0 ? 255 : p[c];
        }
      },
      mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--pwg") return WritePwgPage(argv[2], argv[3], argv[4]);
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: halvex-test-pictures DIR\n"
                 "       halvex-test-pictures --pwg OUT.pwg MEDIA srgb_8|sgray_8\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];

  halvex::RgbaImage png(kWidth, kHeight);
  std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* p = png.At(x, y);
      p[0] = Ramp(x * 7, 250);
      p[1] = Ramp(y * 5, 250);
      p[2] = Ramp((x + y) * 3, 250);
      p[3] = (x / 40 + y / 30) % 5 == 0 ? 0 : 255;
      // Dark enough that no decoded pixel comes out pure white.
      uint8_t* q = rgb.data() + (size_t{y} * kWidth + x) * 3;
      q[0] = Ramp(x / 2, 180);
      q[1] = Ramp(y * 2, 180);
      q[2] = (x / 64 + y / 48) % 2 ? 30 : 170;
    }
  }
  if (auto error = halvex::WritePngImage(dir / "picture.png", png)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  if (WritePicturePage(dir / "picture.pwg", png, CUPS_RASTER_WRITE_PWG) != 0 ||
      WritePicturePage(dir / "picture.urf", png, CUPS_RASTER_WRITE_APPLE) != 0)
    return 1;
  if (!WriteJpeg(dir / "picture.jpg", rgb)) {
    std::fprintf(stderr, "cannot write %s\n", (dir / "picture.jpg").c_str());
    return 1;
  }
  halvex::RgbaImage decoded;
  if (!DecodeJpeg(dir / "picture.jpg", decoded)) {
    std::fprintf(stderr, "cannot read %s\n", (dir / "picture.jpg").c_str());
    return 1;
  }
  // The server takes pure white for bare surface, make-prn for white ink: the comparison holds
  // only without it.
  for (uint32_t y = 0; y < decoded.Height; ++y) {
    for (uint32_t x = 0; x < decoded.Width; ++x) {
      const uint8_t* p = decoded.At(x, y);
      if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        std::fprintf(stderr, "the decoded JPEG has pure white at %u, %u\n", x, y);
        return 1;
      }
    }
  }
  if (auto error = halvex::WritePngImage(dir / "picture-jpg.png", decoded)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  return 0;
}
