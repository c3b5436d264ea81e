// SPDX-License-Identifier: Apache-2.0
#pragma once
// The print file of a picture that arrives line by line, top to bottom, at any resolution: the
// same grid, separation and dithering as make-prn (PrnGrid), written to the file as the lines
// come. It holds two picture lines and one file row, never the page, so a 500 mm x 1 m page
// costs no more memory than a label. Used by make-prn and by the server's raster path.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "prn/make_prn.h"

namespace halvex {

// How a line's pixels are stored. Gray8 and Rgb8 are opaque (0 is black, 255 white), Black8 is
// opaque with 255 for black; Rgba8 carries straight (not premultiplied) alpha.
enum class LineFormat : uint8_t { Gray8, Black8, Rgb8, Rgba8 };

size_t LineFormatBytes(LineFormat format);

struct LineSource {
  uint32_t Width = 0;   // pixels per line
  uint32_t Height = 0;  // lines in the picture
  LineFormat Format = LineFormat::Rgba8;
  // The lines' resolution; only the ratio counts (equal for square pixels).
  uint32_t XDpi = 720;
  uint32_t YDpi = 720;
  // Pure white is bare surface, not white ink: lines without alpha (rendered pages, pictures
  // flattened onto white) would otherwise lay white underlay and varnish over the whole page.
  bool WhiteIsBlank = false;
};

class PrnLineWriter {
 public:
  // Checks the values against the printer's limits; Open() gives the reason when they do not fit.
  PrnLineWriter(const LineSource& source, const MakePrnOptions& options);
  // A file that was opened and not finished is removed.
  ~PrnLineWriter();
  PrnLineWriter(const PrnLineWriter&) = delete;
  PrnLineWriter& operator=(const PrnLineWriter&) = delete;

  const PrnGrid& Grid() const { return grid_; }
  uint32_t LinesReceived() const { return received_; }

  // Starts the file: by default it is written under `out` + ".part" and renamed to `out` by
  // Finish(); in place, it is written into `out` itself and left to the caller on failure.
  std::optional<std::string> Open(const std::filesystem::path& out,
                                  FileWriting writing = FileWriting::ThroughPart);
  // The next picture line, Width pixels in the source's format. After an error every further
  // call gives the same error.
  std::optional<std::string> WriteLine(std::span<const uint8_t> line);
  // After the last line: completes the file and gives it its name.
  std::optional<std::string> Finish();
  // Drops the file (a canceled job); the writer takes nothing more.
  void Abandon();

 private:
  std::optional<std::string> Fail(const std::string& what);
  void RemovePart();
  void ToRgba(std::span<const uint8_t> line, std::vector<uint8_t>& rgba) const;

  LineSource source_;
  PrnGrid grid_;
  std::optional<std::string> error_;
  std::filesystem::path out_;
  std::filesystem::path part_;  // where the bytes go: the part file, or `out_` in place
  FileWriting writing_ = FileWriting::ThroughPart;
  std::FILE* file_ = nullptr;
  bool finished_ = false;
  // The last two picture lines as RGBA, line n in slot n % 2: a file row is sampled from two
  // neighbouring lines, and the rows come in the order of their lines.
  std::array<std::vector<uint8_t>, 2> lines_;
  std::vector<uint8_t> row_;
  uint32_t received_ = 0;
  uint32_t nextRow_ = 0;
};

}  // namespace halvex
