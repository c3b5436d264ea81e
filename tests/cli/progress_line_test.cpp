// SPDX-License-Identifier: Apache-2.0
// The progress line on a terminal: never as wide as the terminal (a line that reaches the last
// column wraps and every redraw then stacks a line), as much as fits in the order of worth,
// ASCII outside UTF-8, and a new width taken at the next draw after a resize.

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/job_panel.h"
#include "cli/progress_line.h"
#include "common/clock.h"

namespace halvex::cli {
namespace {

// Checks the progress text at two levels: FormatProgressLine and TerminalText as plain functions,
// then JobPanel drawing on a pseudo-terminal. In the second part the panel writes to the slave end
// through a FILE, while the test sets the width and reads the output at the master end. A width
// must be set before the draw that is to use it, and Drawn empties the terminal, so each call
// returns only what came since the one before. Tests steer the time left by changing left_ between
// draws.
bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The defaults are a job at one half, 7200 of 14400. A span of 0 counts as complete, which also
// keeps the division from running on zero.
ProgressFields Fields(std::string left, uint32_t done = 7200, uint32_t span = 14400,
                      uint32_t bands = 56) {
  return ProgressFields{"print", span == 0 ? 1.0 : static_cast<double>(done) / span,
                        done,    span,
                        "rows",  bands,
                        "1:23",  std::move(left)};
}

// The cells of the bar in `line`, or -1 when it has none.
int BarCells(const std::string& line) {
  const size_t open = line.find('[');
  const size_t close = line.find(']');
  if (open == std::string::npos || close == std::string::npos) return -1;
  return static_cast<int>(close - open - 1);
}

struct WidthRow {
  const char* Name;
  ProgressFields Progress;
  // GoogleTest prints the row with this in failure messages, instead of dumping the bytes of the
  // struct.
  friend std::ostream& operator<<(std::ostream& os, const WidthRow& r) { return os << r.Name; }
};

class ProgressLineWidth : public testing::TestWithParam<std::tuple<WidthRow, bool>> {};

TEST_P(ProgressLineWidth, StaysShortOfTheLastColumnAtEveryWidth) {
  const auto& [row, utf8] = GetParam();
  // Starts at the hardest case: with 1 column the limit below is 0, so the line has to be empty.
  for (int columns = 1; columns <= 300; ++columns) {
    SCOPED_TRACE(columns);
    const std::string line = FormatProgressLine(row.Progress, columns, utf8);
    // Columns are compared, not bytes: the ellipsis of "estimating" takes three bytes in UTF-8, so
    // size() would overstate the width.
    EXPECT_LE(TextColumns(line), static_cast<size_t>(columns - 1)) << line;
    if (!utf8) {
      EXPECT_TRUE(IsAscii(line)) << line;
    }
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // The label and the percentage come first and whole whenever they fit.
    if (static_cast<size_t>(columns) > row.Progress.Label.size() + 5) {
      // rfind with position 0 can match only at the start, so this is a prefix test. For "print"
      // the branch begins at 11 columns, whose 10 usable ones are just filled by "print  50%".
      EXPECT_EQ(line.rfind(row.Progress.Label + " ", 0), 0u) << line;
      EXPECT_NE(line.find('%'), std::string::npos) << line;
    }
    const int cells = BarCells(line);
    // A bar is either left out or has 8 to 40 cells; a narrower one must not appear even when a
    // few columns are free.
    if (cells >= 0) {
      EXPECT_GE(cells, 8) << line;
      EXPECT_LE(cells, 40) << line;
    }
  }
}

// Each row runs with and without UTF-8, eight tests in all. The rows push the length both ways:
// the largest 32-bit counts with a long time, a long label without a time left, and a zero span
// with no time at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressLineWidth,
    testing::Combine(testing::Values(WidthRow{"Estimating", Fields("estimating\u2026")},
                                     WidthRow{"HoursLeft", Fields("123:45:06 left", 4294967295u,
                                                                  4294967295u, 4294967295u)},
                                     WidthRow{"NozzleCheck",
                                              ProgressFields{"nozzle-check", 1.0, 1, 1, "bands", 1,
                                                             "0:02", ""}},
                                     WidthRow{"Empty", Fields("", 0, 0)}),
                     testing::Bool()),
    [](const auto& p) {
      // The suffix keeps the names unique, since each row appears twice and GoogleTest rejects
      // duplicate test names.
      return std::string(std::get<0>(p.param).Name) + (std::get<1>(p.param) ? "Utf8" : "Ascii");
    });

// The parts around the bar need 70 columns here, so of the 79 usable ones 9 are left for the bar,
// just above its minimum of 8.
TEST(ProgressLine, EightyColumnsHoldEveryPartInItsPlace) {
  const std::string line = FormatProgressLine(Fields("3:45 left", 7200, 14400), 80, true);
  EXPECT_EQ(line.substr(0, 7), "print [") << line;
  for (const char* part :
       {"] ", " 50%", "  7200/14400 rows", "  56 bands", "  printer time 1:23", "  3:45 left"})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  EXPECT_LT(line.find("rows"), line.find("bands"));
  EXPECT_LT(line.find("bands"), line.find("printer time"));
  EXPECT_LT(line.find("printer time"), line.find("left"));
  // Half the bar is filled.
  const int cells = BarCells(line);
  // Integer division rounds an odd bar down: 9 cells at 50% show 4 filled.
  EXPECT_EQ(std::count(line.begin(), line.end(), '#'), cells / 2);
}

TEST(ProgressLine, NarrowerTerminalsDropTheLeastWorthFirst) {
  const ProgressFields f = Fields("3:45 left", 7200, 14400);
  // The time left outlasts the count, which outlasts the printer time, which outlasts the bands.
  const std::string at70 = FormatProgressLine(f, 70, true);
  // Without the bands the other parts need 60 columns, which leaves 9 of 69 for the bar; with them
  // not even the text would fit.
  EXPECT_NE(at70.find("printer time"), std::string::npos) << at70;
  EXPECT_EQ(at70.find("bands"), std::string::npos) << at70;
  const std::string at55 = FormatProgressLine(f, 55, true);
  // Of 54 usable columns, 41 go to the text without the printer time. Keeping it would take 60.
  EXPECT_NE(at55.find("3:45 left"), std::string::npos) << at55;
  EXPECT_NE(at55.find("rows"), std::string::npos) << at55;
  EXPECT_EQ(at55.find("printer time"), std::string::npos) << at55;
  const std::string at36 = FormatProgressLine(f, 36, true);
  // With 35 usable columns the count has to go too; the label, percentage and time left need 24,
  // so a bar still fits.
  EXPECT_NE(at36.find("3:45 left"), std::string::npos) << at36;
  EXPECT_EQ(at36.find("rows"), std::string::npos) << at36;
  EXPECT_NE(BarCells(at36), -1) << at36;
  // Below the width of a bar, only whole parts remain: 11 usable columns hold the 10 of label and
  // percentage, 5 hold just the label, and 0 hold nothing.
  EXPECT_EQ(FormatProgressLine(f, 12, true), "print  50%");
  EXPECT_EQ(FormatProgressLine(f, 6, true), "print");
  EXPECT_EQ(FormatProgressLine(f, 1, true), "");
}

TEST(ProgressLine, WiderTerminalsGrowTheBarUpToForty) {
  const ProgressFields f = Fields("3:45 left");
  int last = 0;
  for (int columns = 80; columns <= 200; columns += 10) {
    const int cells = BarCells(FormatProgressLine(f, columns, true));
    // The bar may stay the same from one width to the next but must not shrink. With 70 columns of
    // other text it reaches its 40 cells at 111 columns, well before the loop ends.
    EXPECT_GE(cells, last) << columns;
    last = cells;
  }
  EXPECT_EQ(last, 40);
}

TEST(ProgressLine, UnknownWidthIsTakenAsEighty) {
  const ProgressFields f = Fields("3:45 left");
  // A terminal whose size was never set reports 0 columns, so 0 must not be treated as a very
  // narrow one.
  EXPECT_EQ(FormatProgressLine(f, 0, true), FormatProgressLine(f, 80, true));
}

TEST(TerminalText, AsciiOutsideUtf8) {
  struct Row {
    std::string In, Ascii;
  };
  const std::vector<Row> rows = {
      {"estimating\u2026", "estimating..."},
      {"plain 1:23 left", "plain 1:23 left"},
      {"\xe8\xaf\xb7\xe9\x80\x89 ok", "?? ok"},  // each character one '?', not one per byte
      {"cut \xe2\x80", "cut ?"},                 // a character cut short
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(TerminalText(r.In, false), r.Ascii) << r.In;
    // With UTF-8 the text passes through unchanged, even the character that is cut short.
    EXPECT_EQ(TerminalText(r.In, true), r.In);
  }
}

// The job panel drawing on a pseudo-terminal whose width the test sets, as a resize does.
class JobPanelOnATerminal : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // The stream takes over slave_, so closing the stream closes that descriptor as well.
    out_ = fdopen(slave_, "w");
    ASSERT_NE(out_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, so each end is closed only if it was opened.
    if (out_ != nullptr) std::fclose(out_);
    if (master_ >= 0) close(master_);
    // The locale belongs to the whole process; without this reset a test that chose UTF-8 would
    // change the output of those after it.
    std::setlocale(LC_CTYPE, "C");
  }

  void Resize(unsigned short columns) {
    // The kernel keeps one size for both ends of the pair, so what is set on the master is what
    // the panel finds on its own end.
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  }

  // What the terminal got since the last call, split at each carriage return or line feed.
  std::vector<std::string> Drawn() {
    std::string all;
    char buffer[4096];
    for (;;) {
      pollfd pending{master_, POLLIN, 0};
      // A timeout of 0 takes what is already there and never waits, so output counts only once the
      // panel has flushed it.
      if (poll(&pending, 1, 0) != 1) break;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    std::vector<std::string> lines;
    std::string line;
    for (char c : all) {
      if (c == '\r' || c == '\n') {
        // Empty pieces are dropped because a terminal usually turns a line feed into carriage
        // return and line feed, which would otherwise give an extra blank line.
        if (!line.empty()) lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    // The progress line stays open until something ends it, so the last piece counts without a
    // terminator.
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  // The time left is read through the fixture at each call, so a test can change left_ after the
  // panel is made; while it is empty the panel shows "estimating". The panel uses out_ and clock_,
  // so it must be gone before TearDown, as a local in the test body is.
  std::unique_ptr<JobPanel> Panel() {
    auto panel = std::make_unique<JobPanel>(clock_, out_, true, "print", "rows");
    panel->SetBandCounter([] { return 12u; });
    panel->SetTimeLeft([this] { return left_; });
    return panel;
  }

  VirtualClock clock_;
  std::optional<int64_t> left_;
  int master_ = -1;
  int slave_ = -1;
  std::FILE* out_ = nullptr;
};

TEST_F(JobPanelOnATerminal, ANarrowedTerminalGetsAShorterLineAtTheNextDraw) {
  auto panel = Panel();
  Resize(120);
  panel->SetProgressRange(0, 14400);
  panel->SetProgressPosition(3600);
  const std::vector<std::string> wide = Drawn();
  ASSERT_EQ(wide.size(), 1u);
  // More than 79 characters could not come from a panel that assumed 80 columns, so this proves
  // that the real width was read.
  EXPECT_GT(wide[0].size(), 79u) << "a wide terminal shows the whole line: " << wide[0];
  EXPECT_LE(wide[0].size(), 119u);

  Resize(40);
  panel->SetProgressPosition(7200);
  const std::vector<std::string> narrow = Drawn();
  ASSERT_EQ(narrow.size(), 1u);
  // Within 39 columns, the blanks that wipe the longer line included.
  EXPECT_LE(narrow[0].size(), 39u) << "[" << narrow[0] << "]";
  EXPECT_NE(narrow[0].find(" 50%"), std::string::npos) << narrow[0];

  Resize(100);
  panel->SetProgressPosition(10800);
  const std::vector<std::string> widened = Drawn();
  ASSERT_EQ(widened.size(), 1u);
  EXPECT_GT(widened[0].size(), 60u) << widened[0];
  EXPECT_LE(widened[0].size(), 99u);
}

TEST_F(JobPanelOnATerminal, AShorterLineWipesTheLongerOneBeforeIt) {
  auto panel = Panel();
  Resize(200);  // wide enough for the bar to stop growing, so the line's length changes
  // Microseconds: three hours are 10,800,000,000, too many for 32 bits, hence the 64-bit factor.
  left_ = 3 * 3600 * int64_t{1'000'000};
  panel->SetProgressRange(0, 14400);
  panel->SetProgressPosition(100);
  const std::string first = Drawn().at(0);
  left_ = 5 * int64_t{1'000'000};
  // Positions 100 and 200 have the same number of digits and the bar is at its full 40 cells, so
  // only the shorter time changes the length of the line.
  panel->SetProgressPosition(200);
  const std::string second = Drawn().at(0);
  ASSERT_EQ(second.size(), first.size()) << "blanks up to the end of the line before";
  EXPECT_EQ(second.substr(second.size() - 3), "   ") << second;
  EXPECT_NE(second.find("0:05 left"), std::string::npos) << second;
}

TEST_F(JobPanelOnATerminal, EstimatingIsAsciiInTheCLocaleAndUtf8Otherwise) {
  Resize(80);
  {
    std::setlocale(LC_CTYPE, "C");
    auto panel = Panel();
    panel->SetProgressRange(0, 14400);
    panel->SetProgressPosition(100);
    const std::string line = Drawn().at(0);
    EXPECT_NE(line.find("estimating..."), std::string::npos) << line;
    EXPECT_TRUE(IsAscii(line)) << line;
    // Ends the first panel's work; the Drawn after it throws away whatever that wrote, so the next
    // panel's line is the first one read.
    panel->WorkerFinished();
    Drawn();
  }
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  auto panel = Panel();
  panel->SetProgressRange(0, 14400);
  panel->SetProgressPosition(100);
  const std::string line = Drawn().at(0);
  EXPECT_NE(line.find("estimating\u2026"), std::string::npos) << line;
}

TEST_F(JobPanelOnATerminal, AMessageEndsTheBarLineFirst) {
  auto panel = Panel();
  Resize(60);
  panel->SetProgressRange(0, 100);
  panel->SetProgressPosition(50);
  // Discards the bar, so that what is read next comes from the message alone.
  Drawn();
  panel->ShowMessage("Please connect the USB cable.");
  const std::vector<std::string> after = Drawn();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0], "Please connect the USB cable.");
}

}  // namespace
}  // namespace halvex::cli
