// SPDX-License-Identifier: Apache-2.0
// The manual page and the bash completion of halvex-cli against the program itself: every
// option that --help lists is in the page under its subcommand, and the completion offers
// exactly the options --help lists; the page formats without a warning; the completion gives
// the subcommands, the fixed values and the kinds of file each argument wants.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_runner.h"
#include "tests/support/temp_dir.h"

namespace halvex::test {
namespace {

// Holds the manual page and the bash completion to what the built program prints for --help.
// HelpOptions turns that text into a set of names; PagePart and PageListsOption look for the same
// names in the roff source, and Complete asks the completion by running it in a real bash. The
// page has to go through PlainRoff first, since the lookups compare with plain minus signs. Help,
// Bash and Complete share one temporary folder, which is also where the completion finds its
// files. A new subcommand is checked only once it is added to this list.
const std::vector<std::string> kSubcommands = {"info", "print", "nozzle-check", "make-prn",
                                               "history"};

// The options of the "Options:" part of a --help text, each name of "-h,--help" on its own.
std::set<std::string> HelpOptions(const std::string& help) {
  std::set<std::string> options;
  std::istringstream in(help);
  std::string line;
  bool inOptions = false;
  while (std::getline(in, line)) {
    if (line.empty()) {
      inOptions = false;
    } else if (line == "Options:") {
      inOptions = true;
    } else if (inOptions && line.rfind("  -", 0) == 0) {
      // For "  -h,--help  Print" the first space after the indent is at 11, so 9 characters are
      // kept: "-h,--help". With no such space find gives npos, and substr stops at the end of the
      // line.
      std::string names = line.substr(2, line.find(' ', 2) - 2);
      std::istringstream split(names);
      std::string name;
      while (std::getline(split, name, ',')) options.insert(name);
    }
  }
  return options;
}

// The page as text: "\-" is a minus, font changes are left out.
std::string PlainRoff(const std::string& roff) {
  std::string plain;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff[i] == '\\' && i + 1 < roff.size()) {
      if (roff[i + 1] == '-') {
        plain += '-';
        ++i;
        continue;
      }
      if (roff[i + 1] == 'f' && i + 2 < roff.size()) {
        // Together with the loop's own step this skips three characters, so "\fB\-\-json\fR"
        // becomes "--json". Only one-letter font names are covered.
        i += 2;
        continue;
      }
    }
    plain += roff[i];
  }
  return plain;
}

// The page's part for `section`: from its ".SS" or ".SH" line to the next heading.
std::string PagePart(const std::string& page, const std::string& heading) {
  // The newline ties the match to the start of a line, so a heading on the page's very first line
  // is not found. A heading that is absent gives an empty part.
  const size_t start = page.find("\n" + heading);
  if (start == std::string::npos) return {};
  size_t end = start + 1;
  for (;;) {
    // Starting at end + 1 steps over the heading just matched. Other requests that begin with .S,
    // such as .SM, do not end the part.
    end = page.find("\n.S", end + 1);
    if (end == std::string::npos || page.compare(end, 4, "\n.SS") == 0 ||
        page.compare(end, 4, "\n.SH") == 0)
      break;
  }
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The option has an entry of its own: a ".TP", then its line (".B --json", ".BI --printer ...",
// ".BR -h ", " --help").
bool PageListsOption(const std::string& part, const std::string& option) {
  std::istringstream in(part);
  std::string line;
  std::string before;
  while (std::getline(in, line)) {
    const bool entry = before == ".TP" && line.rfind(".B", 0) == 0;
    // Set before the continue, so that each line is compared with its true predecessor even when
    // that was no entry.
    before = line;
    if (!entry) continue;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      // Quotes go before the comma, because the comma may sit inside them: "--json," ends up as
      // --json. Whole words are compared, so --preview-limit-mb does not count as --preview.
      if (word.size() > 1 && word.front() == '"') word = word.substr(1);
      if (!word.empty() && word.back() == '"') word.pop_back();
      if (word.size() > 1 && word.back() == ',') word.pop_back();
      if (word == option) return true;
    }
  }
  return false;
}

class HelpPages : public testing::Test {
 protected:
  std::string Help(const std::string& sub) {
    std::vector<std::string> args;
    if (!sub.empty()) args.push_back(sub);
    args.push_back("--help");
    const CliRun r = RunHalvexCli(dir_, args);
    EXPECT_EQ(r.ExitCode, 0) << sub;
    return r.Out;
  }

  // Runs bash with the completion loaded, in the test's folder; what it printed.
  std::string Bash(const std::string& body) {
    const auto script = dir_ / "complete.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // bash reads it. The shell function c plays the part of the Tab key: its arguments become
    // COMP_WORDS, the last one is the word to complete, and each reply is printed on its own line.
    std::ofstream(script) << "source '" << HALVEX_COMPLETION << "'\n"
                          << "c() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                             "COMPREPLY=(); _halvex_cli; printf '%s\\n' \"${COMPREPLY[@]}\"; }\n"
                          << "cd '" << dir_.Path().string() << "'\n"
                          << body;
    // Errors from bash join the output, so a broken completion shows up as unexpected words.
    std::FILE* pipe = popen(("bash '" + script.string() + "' 2>&1").c_str(), "r");
    std::string out;
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
  }

  // The words begin with the program's name and end with the word under the cursor, which may be
  // empty. None may contain a single quote, as each is quoted that way.
  std::set<std::string> Complete(const std::vector<std::string>& words) {
    std::string call = "c";
    for (const std::string& w : words) call += " '" + w + "'";
    std::set<std::string> offered;
    std::istringstream in(Bash(call + "\n"));
    std::string line;
    // With no replies printf still prints one blank line; dropping it makes "nothing offered" an
    // empty set.
    while (std::getline(in, line))
      if (!line.empty()) offered.insert(line);
    return offered;
  }

  TempDir dir_;
};

TEST_F(HelpPages, EveryOptionOfTheHelpIsInTheManualPageUnderItsSubcommand) {
  std::ifstream in(HALVEX_MAN_PAGE);
  ASSERT_TRUE(in) << HALVEX_MAN_PAGE;
  std::stringstream roff;
  roff << in.rdbuf();
  const std::string page = PlainRoff(roff.str());

  const std::set<std::string> top = HelpOptions(Help(""));
  // Had the parser found nothing, the loop below would pass without checking a single option.
  EXPECT_TRUE(top.count("--version")) << "the test reads the help";
  const std::string options = PagePart(page, ".SH OPTIONS");
  for (const std::string& option : top)
    EXPECT_TRUE(PageListsOption(options, option)) << option << " under OPTIONS";

  for (const std::string& sub : kSubcommands) {
    const std::string part = PagePart(page, ".SS " + sub);
    ASSERT_FALSE(part.empty()) << "no .SS " << sub;
    const std::set<std::string> listed = HelpOptions(Help(sub));
    // -h and --help already make two, so a third shows that an option of the subcommand itself was
    // read.
    EXPECT_GT(listed.size(), 2u) << sub;
    for (const std::string& option : listed) {
      if (option == "-h" || option == "--help") continue;  // said once, under OPTIONS
      EXPECT_TRUE(PageListsOption(part, option)) << option << " under " << sub;
    }
  }
  EXPECT_NE(page.find("\n.TH HALVEX-CLI 1 "), std::string::npos);
  EXPECT_NE(page.find(std::string("\"Halvex ") + HALVEX_VERSION + "\""), std::string::npos)
      << "the page's version is the program's";
  for (const char* heading : {".SH \"EXIT STATUS\"", ".SH ENVIRONMENT", ".SH FILES"})
    EXPECT_FALSE(PagePart(page, heading).empty()) << heading;
  // The line ends around each number keep status 1 from matching the entry for 130.
  for (const char* status :
       {"\n.B 0\n", "\n.B 1\n", "\n.B 2\n", "\n.B 3\n", "\n.B 4\n", "\n.B 5\n", "\n.B 130\n"})
    EXPECT_NE(PagePart(page, ".SH \"EXIT STATUS\"").find(status), std::string::npos) << status;
}

TEST_F(HelpPages, TheManualPageFormatsWithoutAWarning) {
  if (std::system("command -v groff >/dev/null 2>&1") != 0) GTEST_SKIP() << "no groff";
  // -z drops the formatted page and -ww turns on all warnings, so the pipe carries complaints
  // only.
  const std::string command =
      std::string("groff -man -Tutf8 -ww -z '") + HALVEX_MAN_PAGE + "' 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string warnings;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) warnings.append(buffer, n);
  EXPECT_EQ(WEXITSTATUS(pclose(pipe)), 0);
  EXPECT_EQ(warnings, "");
}

TEST_F(HelpPages, TheCompletionOffersTheOptionsOfTheHelp) {
  // Comparing sets works both ways: an option the completion lacks fails, and so does one the help
  // does not list.
  EXPECT_EQ(Complete({"halvex-cli", "-"}), HelpOptions(Help("")));
  for (const std::string& sub : kSubcommands)
    EXPECT_EQ(Complete({"halvex-cli", sub, "-"}), HelpOptions(Help(sub))) << sub;
  EXPECT_EQ(Complete({"halvex-cli", ""}),
            std::set<std::string>(kSubcommands.begin(), kSubcommands.end()));
}

TEST_F(HelpPages, TheCompletionGivesValuesAndTheFilesEachArgumentWants) {
  for (const char* name : {"a.prn", "b.txt", "pic.png", "run.pcap", "history.jsonl"})
    std::ofstream(dir_ / name) << "x";
  std::filesystem::create_directory(dir_ / "folder");
  using Set = std::set<std::string>;
  struct Row {
    std::vector<std::string> Words;
    Set Offered;
  };
  // An option's value does not count as the file argument: after "--printer virtual" print still
  // wants a .prn, while info with a.prn given offers nothing more. No row expects b.txt, and
  // folders are offered wherever a file is.
  const std::vector<Row> rows = {
      {{"halvex-cli", "pr"}, {"print"}},
      {{"halvex-cli", "print", "--pr"}, {"--printer", "--preview", "--preview-limit-mb"}},
      {{"halvex-cli", "print", "a.prn", "--printer", ""}, {"usb", "virtual"}},
      {{"halvex-cli", "print", "--feather-type", ""}, {"0", "1", "2"}},
      {{"halvex-cli", "make-prn", "--mode", "VV"}, {"VV", "VVKCMY", "VVWW"}},
      {{"halvex-cli", "info", ""}, {"a.prn", "folder"}},
      {{"halvex-cli", "info", "a.prn", ""}, {}},
      {{"halvex-cli", "print", "--printer", "virtual", ""}, {"a.prn", "folder"}},
      {{"halvex-cli", "make-prn", ""}, {"pic.png", "folder"}},
      {{"halvex-cli", "make-prn", "--mode", "KCMY", "pic.png", ""}, {"a.prn", "folder"}},
      {{"halvex-cli", "print", "a.prn", "--capture", ""}, {"run.pcap", "folder"}},
      {{"halvex-cli", "history", "--file", ""}, {"history.jsonl", "folder"}},
      {{"halvex-cli", "nozzle-check", "--file", ""}, {"a.prn", "folder"}},
      {{"halvex-cli", "history", "--last", ""}, {}},
  };
  for (const Row& row : rows) {
    std::string words;
    // Brackets make an empty last word visible in a failure, as in [halvex-cli][info][].
    for (const std::string& w : row.Words) words += "[" + w + "]";
    EXPECT_EQ(Complete(row.Words), row.Offered) << words;
  }
}

}  // namespace
}  // namespace halvex::test
