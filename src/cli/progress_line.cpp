// SPDX-License-Identifier: Apache-2.0
#include "cli/progress_line.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace halvex::cli {

namespace {

constexpr int kUnknownColumns = 80;
constexpr size_t kMinBarCells = 8;
constexpr size_t kMaxBarCells = 40;
constexpr size_t kGap = 2;  // between the parts after the percentage
// The longest time left that a job usually shows, before it has an estimate.
constexpr std::string_view kLongestLeft = "estimating\u2026";
// Room for the bands of a long job, so that the bar does not shrink as their count grows.
constexpr std::string_view kManyBands = "9999 bands";

}  // namespace

std::string TerminalText(std::string_view text, bool utf8) {
  if (utf8) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out += text[i++];
    } else if (text.substr(i, kEllipsis.size()) == kEllipsis) {
      out += "...";
      i += kEllipsis.size();
    } else {
      // One '?' for the whole character: its lead byte and the continuation bytes after it.
      out += '?';
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

size_t TextColumns(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string FormatProgressLine(const ProgressFields& f, int columns, bool utf8) {
  if (columns <= 0) columns = kUnknownColumns;
  const size_t width = static_cast<size_t>(columns - 1);

  char percent[8];
  const double fraction = std::clamp(f.Fraction, 0.0, 1.0);
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100));
  const std::string head = TerminalText(f.Label, utf8) + " ";
  std::string core = head + percent;
  if (TextColumns(core) > width) {
    // Too narrow for anything but the start of the line: cut it there.
    std::string cut;
    for (size_t i = 0, used = 0; i < core.size(); ++i) {
      if ((static_cast<unsigned char>(core[i]) & 0xC0) != 0x80 && used++ == width) break;
      cut += core[i];
    }
    return cut;
  }

  // The optional parts, in the order they are shown.
  enum Part { kCount, kBands, kTime, kLeft, kParts };
  std::array<std::string, kParts> text;
  // The count keeps its width all job long (the part done padded to the digits of the whole),
  // and the bar leaves room for the longest time left: the bar keeps its length while the
  // numbers change.
  const std::string span = std::to_string(f.Span);
  std::string done = std::to_string(f.Done);
  if (done.size() < span.size()) done.insert(0, span.size() - done.size(), ' ');
  text[kCount] = done + "/" + span + " " + TerminalText(f.Unit, utf8);
  text[kBands] = std::to_string(f.Bands) + " bands";
  text[kTime] = "printer time " + TerminalText(f.Time, utf8);
  text[kLeft] = TerminalText(f.Left, utf8);
  std::array<bool, kParts> shown{};
  std::array<size_t, kParts> room{};
  for (size_t part = 0; part < kParts; ++part) room[part] = TextColumns(text[part]);
  if (!text[kLeft].empty())
    room[kLeft] = std::max(room[kLeft], TextColumns(TerminalText(kLongestLeft, utf8)));
  room[kBands] = std::max(room[kBands], TextColumns(kManyBands));

  // Taken in the order of their worth while they fit: the bar at its least, then the rest.
  size_t used = TextColumns(core);
  const size_t barAtLeast = kMinBarCells + 3;  // "[", the cells, "] "
  const bool bar = used + barAtLeast <= width;
  if (bar) used += barAtLeast;
  for (const Part part : {kLeft, kCount, kTime, kBands}) {
    if (text[part].empty()) continue;
    const size_t cost = kGap + TextColumns(text[part]);
    if (used + cost > width) continue;
    shown[part] = true;
    used += cost;
  }
  // The bar grows into what is left, with the room the parts may come to take.
  size_t reserved = used;
  for (size_t part = 0; part < kParts; ++part)
    if (shown[part]) reserved += room[part] - TextColumns(text[part]);

  std::string line = head;
  if (bar) {
    const size_t cells =
        std::min(kMaxBarCells, kMinBarCells + (width > reserved ? width - reserved : 0));
    const auto filled = static_cast<size_t>(std::floor(fraction * static_cast<double>(cells)));
    line += "[" + std::string(filled, '#') + std::string(cells - filled, '.') + "] ";
  }
  line += percent;
  for (size_t part = 0; part < kParts; ++part)
    if (shown[part]) line += std::string(kGap, ' ') + text[part];
  return line;
}

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

}  // namespace halvex::cli
