// SPDX-License-Identifier: Apache-2.0
#include "prn/prn_line_writer.h"

#include <cerrno>
#include <cstring>
#include <system_error>

namespace halvex {

namespace {

// Writes a print file while its picture arrives line by line, holding just two lines in memory.
// The calls run in order: Open creates the file and writes the header, WriteLine takes the
// picture's lines from the top and writes the file rows they complete, and Finish closes the file
// and, for a part file, renames it into place. Line n sits in slot n % 2 of lines_, so a new line
// replaces the one two before it. An error is kept in error_ and returned by later calls to these
// three; destroying an unfinished writer abandons its file.
double RowsPerColumn(const LineSource& source) {
  if (source.XDpi == source.YDpi) return 1.0;
  if (source.XDpi == 0 || source.YDpi == 0) return 0.0;  // refused by the grid
  return static_cast<double>(source.YDpi) / source.XDpi;
}

}  // namespace

size_t LineFormatBytes(LineFormat format) {
  switch (format) {
    case LineFormat::Gray8:
    case LineFormat::Black8:
      return 1;
    case LineFormat::Rgb8:
      return 3;
    case LineFormat::Rgba8:
      return 4;
  }
  return 4;
}

PrnLineWriter::PrnLineWriter(const LineSource& source, const MakePrnOptions& options)
    : source_(source), grid_(source.Width, source.Height, options, RowsPerColumn(source)) {
  if (!grid_.Valid()) error_ = grid_.Error();
}

PrnLineWriter::~PrnLineWriter() {
  if (!finished_) Abandon();
}

std::optional<std::string> PrnLineWriter::Fail(const std::string& what) {
  error_ = "cannot write " + out_.string() + ": " + what;
  // If the file could not be opened there is nothing to close, and a part file already lying there
  // is left alone.
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    RemovePart();
  }
  return error_;
}

void PrnLineWriter::RemovePart() {
  if (writing_ != FileWriting::ThroughPart) return;
  std::error_code ignored;
  std::filesystem::remove(part_, ignored);
}

std::optional<std::string> PrnLineWriter::Open(const std::filesystem::path& out,
                                               FileWriting writing) {
  if (error_) return error_;
  // A second Open also sets error_, so a file still in progress can no longer be completed.
  if (file_ || finished_) return error_ = "the print file was already started";
  out_ = out;
  writing_ = writing;
  // In place, part_ is the target itself, so the rest of the code can open one path in both modes.
  part_ = out;
  if (writing == FileWriting::ThroughPart) part_ += ".part";
  file_ = std::fopen(part_.c_str(), "wb");
  if (!file_) return Fail(std::strerror(errno));
  const std::vector<uint8_t> header = grid_.Header();
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
    return Fail(std::strerror(errno));
  }
  const size_t rgbaBytes = size_t{source_.Width} * 4;
  for (auto& line : lines_) line.assign(rgbaBytes, 0);
  row_.assign(grid_.FileRowBytes(), 0);
  return std::nullopt;
}

void PrnLineWriter::ToRgba(std::span<const uint8_t> line, std::vector<uint8_t>& rgba) const {
  uint8_t* to = rgba.data();
  const uint8_t* from = line.data();
  // Just exact white counts as blank: 254 in any channel still prints, with white and varnish
  // under it.
  const uint8_t blankAlpha = source_.WhiteIsBlank ? 0 : 255;
  switch (source_.Format) {
    case LineFormat::Rgba8:
      // Copies as many bytes as the buffer holds, so it relies on the length check in WriteLine.
      std::memcpy(to, from, rgba.size());
      if (source_.WhiteIsBlank) {
        for (uint32_t x = 0; x < source_.Width; ++x, to += 4) {
          if (to[0] == 255 && to[1] == 255 && to[2] == 255) to[3] = 0;
        }
      }
      return;
    case LineFormat::Rgb8:
      for (uint32_t x = 0; x < source_.Width; ++x, from += 3, to += 4) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = from[0] == 255 && from[1] == 255 && from[2] == 255 ? blankAlpha : 255;
      }
      return;
    case LineFormat::Gray8:
    case LineFormat::Black8:
      for (uint32_t x = 0; x < source_.Width; ++x, ++from, to += 4) {
        // Black8 counts ink rather than light: 0 becomes white and 255 black.
        const uint8_t gray = source_.Format == LineFormat::Black8 ? 255 - *from : *from;
        to[0] = to[1] = to[2] = gray;
        to[3] = gray == 255 ? blankAlpha : 255;
      }
      return;
  }
}

std::optional<std::string> PrnLineWriter::WriteLine(std::span<const uint8_t> line) {
  if (error_) return error_;
  if (!file_) return error_ = "the print file was not started";
  if (received_ >= source_.Height) {
    return Fail("the picture has more than its " + std::to_string(source_.Height) + " lines");
  }
  if (line.size() != size_t{source_.Width} * LineFormatBytes(source_.Format)) {
    return Fail("a picture line of " + std::to_string(line.size()) + " bytes, not " +
                std::to_string(size_t{source_.Width} * LineFormatBytes(source_.Format)));
  }
  ToRgba(line, lines_[received_ % 2]);
  ++received_;
  // Every file row whose lower line has arrived can be made: its upper line is that one or the
  // one before, both still held.
  while (nextRow_ < grid_.RowCount()) {
    const PrnGrid::SourceRows rows = grid_.RowsOf(nextRow_);
    // With two or more lines the first one completes no row, since each row's Lower is at least 1.
    // A one-line picture has Upper and Lower both 0, so all its rows are written at once. Stopping
    // here leaves nextRow_ for the next call; when the picture is shrunk, a line may complete no
    // row at all.
    if (rows.Lower >= received_) break;
    grid_.RenderRow(nextRow_, lines_[rows.Upper % 2].data(), lines_[rows.Lower % 2].data(),
                    row_.data());
    if (std::fwrite(row_.data(), 1, row_.size(), file_) != row_.size()) {
      return Fail(std::strerror(errno));
    }
    ++nextRow_;
  }
  return std::nullopt;
}

std::optional<std::string> PrnLineWriter::Finish() {
  if (error_) return error_;
  if (!file_) return error_ = "the print file was not started";
  if (received_ != source_.Height || nextRow_ != grid_.RowCount()) {
    return Fail("the picture ended after " + std::to_string(received_) + " of its " +
                std::to_string(source_.Height) + " lines");
  }
  // Buffered bytes may meet a full disk only now, so this has to succeed before the rename makes
  // the file visible.
  if (std::fflush(file_) != 0) return Fail(std::strerror(errno));
  const int closed = std::fclose(file_);
  // The stream is gone even when fclose fails, so the pointer is cleared first. Fail then skips
  // its own clean-up, which is why the part file is removed here, with errno saved because the
  // removal may change it.
  file_ = nullptr;
  if (closed != 0) {
    const int saved = errno;
    RemovePart();
    return Fail(std::strerror(saved));
  }
  if (writing_ == FileWriting::InPlace) {
    finished_ = true;
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::rename(part_, out_, ec);
  if (ec) {
    // The rename's reason, not the clean-up's outcome.
    RemovePart();
    return Fail(ec.message());
  }
  // Set only once the file stands under its final name.
  finished_ = true;
  return std::nullopt;
}

// Can be called repeatedly: a closed file is not touched again, and an earlier error keeps its
// reason.
void PrnLineWriter::Abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
    RemovePart();
  }
  if (!error_) error_ = "the print file was abandoned";
}

}  // namespace halvex
