// SPDX-License-Identifier: Apache-2.0
#include "prn/png_image.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/regular_file.h"

namespace halvex {

namespace {

// A picture file open for libpng, closed when it goes (libpng reads the stream but leaves it open).
struct PictureFile {
  std::FILE* File = nullptr;
  PictureFile() = default;
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  ~PictureFile() {
    if (File != nullptr) std::fclose(File);
  }
};

// A named pipe would hold the read up until something writes to it, and a folder or a device is
// no picture: only a regular file is read, with the reason when it is not one.
std::optional<std::string> OpenPicture(const std::filesystem::path& path, PictureFile& picture) {
  std::string why;
  const int fd = OpenRegularFile(path, O_RDONLY, why);
  if (fd < 0) return "cannot read the image " + path.string() + ": " + why;
  picture.File = ::fdopen(fd, "rb");
  if (picture.File == nullptr) {
    const std::string reason = std::strerror(errno);
    ::close(fd);
    return "cannot read the image " + path.string() + ": " + reason;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ReadPngSize(const std::filesystem::path& path, uint32_t& width,
                                       uint32_t& height) {
  width = height = 0;
  PictureFile file;
  if (auto error = OpenPicture(path, file)) return error;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file.File)) {
    return "cannot read the image " + path.string() + ": " + png.message;
  }
  width = png.width;
  height = png.height;
  png_image_free(&png);
  return std::nullopt;
}

std::optional<std::string> ReadPngImage(const std::filesystem::path& path, RgbaImage& image) {
  image = RgbaImage();
  PictureFile picture;
  if (auto error = OpenPicture(path, picture)) return error;
  std::FILE* file = picture.File;

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file)) {
    return "cannot read the image " + path.string() + ": " + png.message;
  }
  if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide ||
      png.height > kMaxImageSide) {
    std::string message = "the image " + path.string() + " is " + std::to_string(png.width) +
                          " x " + std::to_string(png.height) + " pixels; at most " +
                          std::to_string(kMaxImageSide) + " a side is accepted";
    png_image_free(&png);
    return message;
  }
  png.format = PNG_FORMAT_RGBA;
  RgbaImage decoded(png.width, png.height);
  if (!png_image_finish_read(&png, nullptr, decoded.Pixels.data(), 0, nullptr)) {
    std::string message = "cannot decode the image " + path.string() + ": " + png.message;
    png_image_free(&png);
    return message;
  }
  image = std::move(decoded);
  return std::nullopt;
}

std::optional<std::string> WritePngImage(const std::filesystem::path& path, const RgbaImage& image,
                                         FileWriting writing) {
  if (image.Width == 0 || image.Height == 0) return "an empty picture cannot be written as PNG";
  std::filesystem::path target = path;
  if (writing == FileWriting::ThroughPart) target += ".part";
  auto failed = [&](const std::string& reason) -> std::optional<std::string> {
    if (writing == FileWriting::ThroughPart) {
      std::error_code ignored;
      std::filesystem::remove(target, ignored);
    }
    return "cannot write " + path.string() + ": " + reason;
  };
  std::FILE* file = std::fopen(target.c_str(), "wb");
  if (file == nullptr) return failed(std::strerror(errno));

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.Width;
  png.height = image.Height;
  png.format = PNG_FORMAT_RGBA;
  std::string reason;
  errno = 0;
  if (!png_image_write_to_stdio(&png, file, 0, image.Pixels.data(), 0, nullptr)) {
    // libpng says only "Write Error" when the disk refuses a write; the system's reason is the
    // one an operator can act on.
    reason = std::ferror(file) && errno != 0 ? std::strerror(errno) : png.message;
  } else if (std::fflush(file) != 0) {
    reason = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
  if (!reason.empty()) return failed(reason);
  if (writing == FileWriting::InPlace) return std::nullopt;

  std::error_code ec;
  std::filesystem::rename(target, path, ec);
  // The rename's reason is the one to give (a folder of that name, a read-only place); the
  // clean-up's own outcome must not replace it.
  if (ec) return failed(ec.message());
  return std::nullopt;
}

}  // namespace halvex
