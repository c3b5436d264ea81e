// SPDX-License-Identifier: Apache-2.0
// halvex-cli as the conventions of the command line have it: --version, usage errors that name
// the program, what was wrong and where the help is (exit status 2), `history --last` taking
// only a count, the JSON objects of `info --json` and `history --json` read back with a JSON
// parser, and the progress bar on a terminal: within its width, ASCII in the C locale.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "history/job_history.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/prn_writer.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

using nlohmann::json;

// Every halvex-cli that a test here starts keeps whatever it writes in the test's folder.
class CommandLine : public testing::Test {
 protected:
  // The variable is set in the test's own process, because the children started later inherit its
  // environment. The old value is copied before setenv, which may invalidate the pointer that
  // getenv returned.
  CommandLine() {
    if (const char* old = std::getenv("XDG_DATA_HOME")) saved_ = old;
    ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  // An empty `saved_` means the variable was not set before, which differs from set to an empty
  // text, so that case must unset it instead of writing "".
  ~CommandLine() override {
    if (saved_)
      ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
  }

  // "@name" stands for the file `name` in the test's folder.
  CliRun Run(std::vector<std::string> args) {
    // The parameter tables are built before a fixture has its folder, so they can't hold real
    // paths. Only a leading "@" counts: "@job.prn" becomes `dir_`/job.prn, while "--bogus" passes
    // unchanged.
    for (auto& a : args)
      if (a.rfind("@", 0) == 0) a = (dir_ / a.substr(1)).string();
    // Each run truncates the same stdout.txt and stderr.txt in `dir_`. A test may still compare
    // two runs, since CliRun holds the texts already read. There is no time limit here, so a hang
    // would hold the test.
    return RunHalvexCli(dir_, args);
  }

  TempDir dir_;
  std::optional<std::string> saved_;
};

struct UsageRow {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> ErrHas;  // in this order
  std::string HelpOf;               // the command whose --help the hint names
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// the row type. Failures then show the row's name instead of its raw bytes.
void PrintTo(const UsageRow& row, std::ostream* os) {
  *os << row.Name;
}

class UsageError : public CommandLine, public testing::WithParamInterface<UsageRow> {};

TEST_P(UsageError, NamesTheProgramWhatWasWrongAndWhereTheHelpIs) {
  const UsageRow& row = GetParam();
  // The file really exists, so rows with "@job.prn" can fail only for the argument under test and
  // not for a missing file.
  PrnWriter(EightPassHeader(1000, 1)).WriteTo(dir_ / "job.prn");
  const CliRun r = Run(row.Args);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Out, "") << "usage errors go to stderr only";
  EXPECT_EQ(r.Err.rfind("halvex-cli: ", 0), 0u) << r.Err;
  // `at` moves past each part found, so the next part must come after it. A part that is missing
  // leaves `at` where it was, and the later parts are still looked for.
  size_t at = 0;
  for (const std::string& part : row.ErrHas) {
    const size_t found = r.Err.find(part, at);
    EXPECT_NE(found, std::string::npos) << "'" << part << "' in " << r.Err;
    if (found != std::string::npos) at = found + part.size();
  }
  // The leading newline makes the hint start a line of its own, and the comparison with the tail
  // of stderr makes it the last thing written.
  const std::string hint = "\nTry '" + row.HelpOf + " --help' for more information.\n";
  // The size test must come first: with a shorter stderr the unsigned subtraction would wrap, and
  // substr would throw instead of reporting the text.
  EXPECT_TRUE(r.Err.size() >= hint.size() && r.Err.substr(r.Err.size() - hint.size()) == hint)
      << r.Err;
}

// `HelpOf` follows how far the command line was understood. An unknown option before "info" points
// to the help of the program, the same mistake after "info" to the help of info. A part that ends
// in "\n", as in SnapLengthZero, also pins the end of its line.
INSTANTIATE_TEST_SUITE_P(
    Rows, UsageError,
    testing::Values(
        UsageRow{
            "UnknownOption", {"--frobnicate"}, {"unknown option '--frobnicate'"}, "halvex-cli"},
        UsageRow{
            "UnknownSubcommand",
            {"bogus"},
            {"unknown subcommand 'bogus'", "info", "print", "nozzle-check", "make-prn", "history"},
            "halvex-cli"},
        UsageRow{"UnknownOptionBeforeASubcommand",
                 {"--frobnicate", "info", "@job.prn"},
                 {"unknown option '--frobnicate'"},
                 "halvex-cli"},
        UsageRow{"NoSubcommand", {}, {"a subcommand is required", "info"}, "halvex-cli"},
        UsageRow{"UnknownOptionOfASubcommand",
                 {"info", "@job.prn", "--bogus"},
                 {"unknown option '--bogus' for info"},
                 "halvex-cli info"},
        UsageRow{"VersionIsAnOptionOfTheProgramOnly",
                 {"print", "@job.prn", "--version"},
                 {"unknown option '--version' for print"},
                 "halvex-cli print"},
        UsageRow{"StrayArgument",
                 {"info", "@job.prn", "extra"},
                 {"unexpected argument 'extra' for info"},
                 "halvex-cli info"},
        UsageRow{"SecondSubcommand",
                 {"info", "@job.prn", "history"},
                 {"unexpected argument 'history' for info"},
                 "halvex-cli info"},
        UsageRow{"MissingFile", {"info"}, {"file"}, "halvex-cli info"},
        UsageRow{"ValueNotAllowed",
                 {"print", "@job.prn", "--printer", "serial"},
                 {"--printer", "serial"},
                 "halvex-cli print"},
        UsageRow{"SnapLengthZero",
                 {"print", "@job.prn", "--capture-snaplen", "0"},
                 {"--capture-snaplen", "not in range 1 to 4294967295\n"},
                 "halvex-cli print"},
        UsageRow{"NegativeLast",
                 {"history", "--last", "-1"},
                 {"--last", "must be a whole number of 0 or more, not -1"},
                 "halvex-cli history"},
        UsageRow{"LastNotANumber",
                 {"history", "--last", "ten"},
                 {"--last", "not ten"},
                 "halvex-cli history"},
        UsageRow{"LastWithASign", {"history", "--last", "+3"}, {"--last"}, "halvex-cli history"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CommandLine, VersionGoesToStdoutWithStatusZero) {
  for (const char* flag : {"--version", "-V"}) {
    const CliRun r = Run({flag});
    EXPECT_EQ(r.ExitCode, 0) << flag;
    // The whole of stdout is compared, so a script can take the version from this single line
    // without filtering out anything else.
    EXPECT_EQ(r.Out, std::string("halvex-cli ") + HALVEX_VERSION + "\n") << flag;
    EXPECT_EQ(r.Err, "") << flag;
  }
}

TEST_F(CommandLine, HelpListsVersionAndEverySubcommand) {
  const CliRun r = Run({"--help"});
  EXPECT_EQ(r.ExitCode, 0);
  // Only the presence of the names is checked, not their order or layout, so the help texts around
  // them can be reworded freely.
  for (const char* part : {"-V,--version", "info", "print", "nozzle-check", "make-prn", "history"})
    EXPECT_NE(r.Out.find(part), std::string::npos) << part;
}

// `info --json` gives what the five lines give, as one object, and more a script needs.
struct InfoJsonRow {
  const char* Name;
  PrnHeader Header;
  int ExitCode;
  // Also picks the check on "rejection": null when true, a string when false.
  bool Accepted;
  bool HasMessage;  // the reading showed a message (an unknown resolution)
};

void PrintTo(const InfoJsonRow& row, std::ostream* os) {
  *os << row.Name;
}

class InfoJson : public CommandLine, public testing::WithParamInterface<InfoJsonRow> {};

// The plain form serves as the expected value for the JSON form: both run on the same file, and
// texts, messages and exit status must agree. A change to the wording of one form alone fails
// here.
TEST_P(InfoJson, IsOneObjectWithTheTextsOfTheFiveLines) {
  const InfoJsonRow& row = GetParam();
  // A name that needs escaping in JSON.
  const auto file = dir_ / "mug \"330\"\t\xc3\xbc.prn";
  PrnWriter(row.Header, row.Header.RowCount).WriteTo(file);

  const CliRun lines = Run({"info", file.string()});
  const CliRun r = Run({"info", file.string(), "--json"});
  EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Err;
  EXPECT_EQ(lines.ExitCode, row.ExitCode);
  EXPECT_EQ(r.Err, "") << "with --json every message is in the object";
  json j;
  // Parsing is an ASSERT because the checks below need the object. A key that is missing later
  // makes at() throw, which GoogleTest reports as a failure of this row.
  ASSERT_NO_THROW(j = json::parse(r.Out)) << r.Out;
  ASSERT_TRUE(j.is_object());
  // The quotes, the tab and the two-byte character must survive escaping and parsing unchanged; a
  // name escaped wrongly would break the parse or differ here.
  EXPECT_EQ(j.at("file"), file.string());
  EXPECT_EQ(j.at("accepted"), row.Accepted);

  // The texts are the lines' texts, label by label.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"DPI", "dpi"},
      {"Print mode", "print_mode"},
      {"Width", "width"},
      {"Height", "height"},
      {"Print direction", "print_direction"}};
  std::istringstream in(lines.Out);
  std::string line;
  // The order of `labels` is the order of the printed lines, as one line is read per entry. For
  // "Width" the line must be exactly "Width: " plus the text under "width".
  for (const auto& [label, key] : labels) {
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(label + ": " + j.at("texts").at(key).get<std::string>(), line);
  }

  const json& h = j.at("header");
  // These are the numbers written into the file's header, not the display texts, so they check the
  // reading of the fields independently of the plain form.
  EXPECT_EQ(h.at("row_count"), row.Header.RowCount);
  EXPECT_EQ(h.at("bits_per_pixel"), row.Header.BitsPerPixel);
  EXPECT_EQ(h.at("x_resolution"), row.Header.XResolution);
  EXPECT_EQ(h.at("y_resolution"), row.Header.YResolution);
  EXPECT_EQ(h.at("row_bytes"), row.Header.RowBytes);
  EXPECT_EQ(h.at("print_direction"), row.Header.PrintDirection);
  EXPECT_EQ(h.at("image_mode"), row.Header.ImageMode);
  EXPECT_TRUE(j.at("pass_count").is_number_integer());

  // What the plain form writes on stderr is the object's rejection and messages.
  std::string shown;
  // Ends a message with a newline only when it lacks one: "a" and "a\n" both add "a\n". The joined
  // text can then be compared with stderr byte for byte.
  const auto show = [&shown](const std::string& m) {
    shown += m;
    if (m.empty() || m.back() != '\n') shown += '\n';
  };
  // Messages go before the rejection, because that is their order on stderr. Swapping the two
  // would fail the comparison below for a file that has both.
  for (const auto& m : j.at("messages")) show(m.get<std::string>());
  if (row.Accepted) {
    EXPECT_TRUE(j.at("rejection").is_null());
  } else {
    ASSERT_TRUE(j.at("rejection").is_string());
    show(j.at("rejection").get<std::string>());
  }
  // For an accepted file without messages `shown` is empty, so this also requires the plain form
  // to leave stderr empty.
  EXPECT_EQ(shown, lines.Err);
  EXPECT_EQ(j.at("messages").size(), row.HasMessage ? 1u : 0u);
}

// Changes nothing but the two resolutions of an eight-pass header, which ties the rejection in the
// rows below to the resolution.
PrnHeader WithResolution(uint32_t x, uint32_t y) {
  PrnHeader h = EightPassHeader(1000, 4);
  h.XResolution = x;
  h.YResolution = y;
  return h;
}

PrnHeader Bidirectional() {
  PrnHeader h = EightPassHeader(3550, 4);
  h.PrintDirection = 1;
  h.ImageMode = 12;
  return h;
}

// A file that was read but rejected gives status 1, unlike the 2 of a usage error. Both rejected
// rows are needed: 720 x 720 is rejected without a message, 360 x 1 with one.
INSTANTIATE_TEST_SUITE_P(
    Rows, InfoJson,
    testing::Values(InfoJsonRow{"Accepted", EightPassHeader(1000, 4), 0, true, false},
                    InfoJsonRow{"WidestBidirectional", Bidirectional(), 0, true, false},
                    InfoJsonRow{"FourPassRejected", WithResolution(720, 720), 1, false, false},
                    InfoJsonRow{"UnknownResolution", WithResolution(360, 1), 1, false, true}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(CommandLine, InfoJsonOfAFileThatCannotBeOpenedIsAUsageError) {
  const CliRun r = Run({"info", "@missing.prn", "--json"});
  EXPECT_EQ(r.ExitCode, 2);
  // A script that parses stdout gets nothing at all here, not an object with an error in it; the
  // reason is on stderr despite --json.
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("cannot open"), std::string::npos) << r.Err;
}

// A history of `count` records as the jobs write them, the i-th with i bands printed.
std::vector<HistoryRecord> WriteHistory(const std::filesystem::path& path, int count) {
  std::vector<HistoryRecord> records;
  for (int i = 0; i < count; ++i) {
    HistoryRecord r;
    // Every third record is a nozzle check: of twelve, those with i = 2, 5, 8 and 11. They keep an
    // empty path and no file size or header, so absent values are tested as well as present ones.
    r.Kind = i % 3 == 2 ? std::string(kHistoryNozzleCheckKind) : std::string(kHistoryPrintKind);
    r.FilePath = i % 3 == 2 ? "" : "/jobs/mug \"" + std::to_string(i) + "\".prn";
    if (i % 3 != 2) {
      r.FileSize = 120 + 1000u * i;
      r.Header = HistoryHeader{59, 2, 720, 1440, 360, 0, 1};
    }
    r.Operator.UvLedInterval = i;
    // The remainder keeps the seconds at two digits. From i = 10 the times start again at :00, so
    // the order the tests expect is that of the file, not of the start times.
    r.StartTime = "2025-01-31T08:15:0" + std::to_string(i % 10) + ".123Z";
    r.EndTime = "2025-01-31T08:16:00.000Z";
    // Record 4 alone is refused. Its message holds a line break and non-ASCII bytes, which must be
    // escaped for the record to stay on one line of the file.
    r.Result = i == 4 ? HistoryResult::Refused : HistoryResult::Completed;
    if (i == 4) r.Message = "\xe8\xaf\xb7\n UV LED Interval must be a whole number from 0 to 255.";
    r.BandsPrinted = static_cast<uint32_t>(i);
    r.Recoveries.BandResends = 3;
    r.PrinterTimeMs = 1000 * i;
    std::string error;
    EXPECT_TRUE(HistoryFile(path).Append(r, &error)) << error;
    records.push_back(r);
  }
  return records;
}

TEST_F(CommandLine, HistoryJsonHoldsTheRecordsAsTheFileHasThem) {
  const auto path = dir_ / "history.jsonl";
  const std::vector<HistoryRecord> records = WriteHistory(path, 12);

  struct Row {
    std::vector<std::string> Last;
    size_t Count;
  };
  // "010" is ten, not eight; 0 is all.
  const std::vector<Row> rows = {{{}, 12},
                                 {{"--last", "3"}, 3},
                                 {{"--last", "010"}, 10},
                                 {{"--last", "0"}, 12},
                                 {{"--last", "99"}, 12}};
  for (const Row& row : rows) {
    std::vector<std::string> args = {"history", "--json", "--file", path.string()};
    args.insert(args.end(), row.Last.begin(), row.Last.end());
    const CliRun r = Run(args);
    SCOPED_TRACE(row.Last.empty() ? "" : row.Last[1]);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    json j;
    ASSERT_NO_THROW(j = json::parse(r.Out)) << r.Out;
    EXPECT_EQ(j.at("history_file"), path.string());
    EXPECT_EQ(j.at("unreadable_lines"), 0);
    const json& listed = j.at("records");
    // An ASSERT, because the index below subtracts this size from 12; a longer list would wrap
    // around and read outside `records`.
    ASSERT_EQ(listed.size(), std::min<size_t>(row.Count, 12));
    // The newest last, each the record that was written, field by field.
    for (size_t i = 0; i < listed.size(); ++i) {
      std::string error;
      // The listed object is turned back into text and given to the decoder for history lines, so
      // the JSON output must keep the same form as the file.
      const std::optional<HistoryRecord> back = DecodeHistoryLine(listed[i].dump(), &error);
      ASSERT_TRUE(back) << error;
      // Lines up the two ends: with --last 3 the offset is 12 - 3 = 9, so the first listed record
      // is compared with records[9].
      EXPECT_EQ(*back, records[records.size() - listed.size() + i]) << i;
    }
  }
}

TEST_F(CommandLine, HistoryJsonCountsLinesThatAreNoRecord) {
  const auto path = dir_ / "history.jsonl";
  WriteHistory(path, 2);
  {
    // The inner block closes the stream, so the torn line is in the file before the child reads
    // it.
    std::ofstream out(path, std::ios::app);
    out << "{\"kind\": \"print\", \"resu\n";  // a torn line
  }
  const CliRun r = Run({"history", "--json", "--file", path.string()});
  EXPECT_EQ(r.ExitCode, 0);
  json j;
  ASSERT_NO_THROW(j = json::parse(r.Out)) << r.Out;
  EXPECT_EQ(j.at("records").size(), 2u);
  EXPECT_EQ(j.at("unreadable_lines"), 1);
  // The count is in the object and is also told on stderr, and the exit status stays 0: a damaged
  // line costs only itself.
  EXPECT_NE(r.Err.find("1 line(s)"), std::string::npos) << r.Err;
}

TEST_F(CommandLine, HistoryJsonWithoutAHistoryIsAnEmptyList) {
  const CliRun r = Run({"history", "--json"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  json j;
  ASSERT_NO_THROW(j = json::parse(r.Out)) << r.Out;
  // Without --file the path comes from XDG_DATA_HOME, which the fixture points into the test's
  // folder.
  EXPECT_EQ(j.at("history_file"), (dir_ / "data" / "halvex" / "history.jsonl").string());
  EXPECT_TRUE(j.at("records").is_array());
  EXPECT_TRUE(j.at("records").empty());
}

TEST_F(CommandLine, HistoryTableTakesTheSameCounts) {
  const auto path = dir_ / "history.jsonl";
  WriteHistory(path, 12);
  const CliRun r = Run({"history", "--file", path.string(), "--last", "010"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // Reading "010" as octal would give eight rows and a count of 9. The ten newest include record
  // 4, whose message has a line break, so the table must not let that break add a line.
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 11) << "the heading and ten rows";
}

// halvex-cli on a pseudo-terminal `columns` wide, with `locale` for LC_ALL: what it drew.
struct TerminalRun {
  int ExitCode = -1;
  std::string Shown;
};

// Starts the program with stdin, stdout and stderr all on the terminal, so `Shown` mixes both
// outputs in the order they were written. ExitCode stays -1 if the fork fails or a signal ends the
// program.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, unsigned short columns,
                          const char* locale) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  std::vector<std::string> all = {HALVEX_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  TerminalRun run;
  if (pid < 0) return run;
  if (pid == 0) {
    ::setenv("LC_ALL", locale, 1);
    execv(HALVEX_CLI_PATH, argv.data());
    // _exit leaves the child at once if execv fails, without running the exit handlers or flushing
    // the buffers copied from the test process.
    _exit(127);
  }
  char buffer[4096];
  // Reading must come before waitpid: a child that fills the terminal's buffer blocks until
  // someone reads, and waiting first would then never end.
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has ended and closed the terminal
    run.Shown.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.ExitCode = WEXITSTATUS(status);
  return run;
}

// Splits the output into the single drawings of a line: "a\rb\r\n" gives "a" and "b". Empty pieces
// are dropped, because the terminal turns "\n" into "\r\n".
std::vector<std::string> Segments(const std::string& shown) {
  std::vector<std::string> segments;
  std::string segment;
  for (char c : shown) {
    if (c == '\r' || c == '\n') {
      if (!segment.empty()) segments.push_back(segment);
      segment.clear();
    } else {
      segment += c;
    }
  }
  if (!segment.empty()) segments.push_back(segment);
  return segments;
}

struct TerminalRow {
  const char* Name;
  unsigned short Columns;
  const char* Locale;
  const char* Estimating;
};

void PrintTo(const TerminalRow& row, std::ostream* os) {
  *os << row.Name;
}

class ProgressOnATerminal : public CommandLine, public testing::WithParamInterface<TerminalRow> {};

TEST_P(ProgressOnATerminal, StaysOnOneLineWithinTheWidth) {
  const TerminalRow& row = GetParam();
  PrnHeader h = EightPassHeader(400, 59 * 12);
  PrnWriter file(h);
  for (uint32_t r = 0; r < h.RowCount; ++r) file.FillPlaneRow(r, 2, 0x55);
  file.WriteTo(dir_ / "job.prn");
  // The settings path lies in the test's folder, which keeps the run apart from any settings of
  // the user.
  const TerminalRun run = RunOnTerminal({"print", (dir_ / "job.prn").string(), "--printer",
                                         "virtual", "--settings", (dir_ / "cylinder.ini").string()},
                                        row.Columns, row.Locale);
  EXPECT_EQ(run.ExitCode, 0) << run.Shown;
  const std::vector<std::string> segments = Segments(run.Shown);
  size_t bars = 0;
  for (const std::string& s : segments) {
    if (s.rfind("print ", 0) != 0) continue;  // the closing line names the file's whole path
    ++bars;
    size_t columns = 0;
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). The ellipsis
    // has three bytes but adds 1.
    for (char c : s) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    // Strictly less, so at 80 columns a bar has at most 79 characters and the last column stays
    // free.
    EXPECT_LT(columns, row.Columns) << s;
  }
  // Without this the loop above would pass on output that holds no bar at all.
  EXPECT_GT(bars, 5u) << run.Shown;
  EXPECT_NE(run.Shown.find(row.Estimating), std::string::npos) << run.Shown;
  if (std::string(row.Locale) == "C") {
    EXPECT_TRUE(std::all_of(run.Shown.begin(), run.Shown.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80;
    })) << run.Shown;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressOnATerminal,
    testing::Values(TerminalRow{"Narrow40InTheCLocale", 40, "C", "estimating..."},
                    TerminalRow{"Classic80InTheCLocale", 80, "C", "estimating..."},
                    TerminalRow{"Classic80InUtf8", 80, "C.UTF-8", "estimating\u2026"},
                    TerminalRow{"Wide200InUtf8", 200, "C.UTF-8", "estimating\u2026"}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace halvex::test
