// SPDX-License-Identifier: Apache-2.0
#include "history/history_table.h"

#include "common/duration_text.h"

#include <algorithm>
#include <cstdio>

namespace halvex {

namespace {

// Control characters (C0 and DEL) would break the row or drive the terminal; they come from
// outside (a file's name, a hand edit), so they are shown, never sent.
std::string Printable(std::string text) {
  for (char& c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) c = '?';
  }
  return text;
}

// "2025-01-31T08:15:02.123Z" as "2025-01-31 08:15:02".
std::string ShortTime(const std::string& iso) {
  if (iso.size() < 19) return iso;
  std::string text = iso.substr(0, 19);
  text[10] = ' ';
  return text;
}

// The file's name, then the refusal's message on one line (its Chinese and English halves
// joined).
std::string Note(const HistoryRecord& r) {
  std::string note = r.FilePath.empty() ? std::string("-") : r.FilePath;
  if (!r.Message.empty()) {
    std::string message = r.Message;
    for (size_t at = message.find('\n'); at != std::string::npos; at = message.find('\n', at))
      message.replace(at, 1, " / ");
    note += ": " + message;
  }
  return note;
}

std::string Row(const char* format, const std::string& a, const std::string& b,
                const std::string& c, const std::string& d, const std::string& e,
                const std::string& f, const std::string& g) {
  const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                                 e.c_str(), f.c_str(), g.c_str());
  std::string row(static_cast<size_t>(std::max(size, 0)) + 1, '\0');
  std::snprintf(row.data(), row.size(), format, a.c_str(), b.c_str(), c.c_str(), d.c_str(),
                e.c_str(), f.c_str(), g.c_str());
  row.pop_back();
  return row;
}

constexpr const char* kRowFormat = "%-19s  %-12s  %-16s  %7s  %7s  %9s  %s\n";

}  // namespace

std::string HistoryDuration(int64_t ms) {
  // Seconds first: no multiplication, so any value a file holds is safe.
  return DurationText(ms / 1000);
}

std::string HistoryTable(const std::vector<HistoryRecord>& records) {
  std::string table =
      Row(kRowFormat, "Started (UTC)", "Kind", "Result", "Printed", "Skipped", "Time", "File");
  for (const HistoryRecord& r : records) {
    table +=
        Row(kRowFormat, Printable(ShortTime(r.StartTime)), Printable(r.Kind),
            std::string(HistoryResultName(r.Result)), std::to_string(r.BandsPrinted),
            std::to_string(r.BandsSkipped), HistoryDuration(r.PrinterTimeMs), Printable(Note(r)));
  }
  return table;
}

}  // namespace halvex
