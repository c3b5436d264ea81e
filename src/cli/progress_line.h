// SPDX-License-Identifier: Apache-2.0
#pragma once
// The progress line that a job redraws in place on a terminal, laid out for the terminal's width
// at each draw (so it follows a resize) and never as wide as the terminal: a line that reaches
// the last column wraps on some terminals, and every redraw after it stacks a new line. The line
// is ASCII unless the locale's character set is UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

namespace halvex::cli {

struct ProgressFields {
  std::string Label;    // "print", "nozzle-check"
  double Fraction = 0;  // 0 to 1
  uint32_t Done = 0;    // what the progress counts, done so far
  uint32_t Span = 0;    // ... and in all
  std::string Unit;     // "rows", "bands"
  uint32_t Bands = 0;   // bands handed over
  std::string Time;     // printer time so far, "1:23"
  std::string Left;     // the time left ("3:45 left", "estimating…"), or empty
};

// The line for a terminal `columns` wide: at most columns - 1 characters. The percentage is
// always there; then, as far as the width allows, the bar, the time left, the count, the
// printer time and the bands; the bar takes the width left over, from 8 to 40 cells.
// With the usual counts, 80 columns hold every part.
std::string FormatProgressLine(const ProgressFields& fields, int columns, bool utf8);

// The text as the terminal shows it outside UTF-8: "…" as "...", any other byte beyond ASCII as
// "?". Unchanged when `utf8`.
std::string TerminalText(std::string_view text, bool utf8);

// How many columns `text` takes (every character one column: our own texts hold no wide ones).
size_t TextColumns(std::string_view text);

// The width of the terminal on `fd`, 0 when it is none or does not say.
int TerminalColumns(int fd);

// Whether the character set of the locale in force (LC_CTYPE, as set with setlocale) is UTF-8.
bool LocaleIsUtf8();

}  // namespace halvex::cli
