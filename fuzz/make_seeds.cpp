// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpora of the fuzz targets with the project's own tools: print files from the
// test print-file writer, the settings file as the loader itself writes it, and fault scripts.
// Usage: make-fuzz-seeds CORPUS_DIR   (writes CORPUS_DIR/<target>/<name>)
//
// Every file stays small (at most 64 KiB), so the corpora can live in the repository.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history/job_history.h"
#include "jobfile/prn_header.h"
#include "settings/step_settings.h"
#include "tests/support/prn_writer.h"

namespace fs = std::filesystem;
using halvex::PrnHeader;
using halvex::test::EightPassHeader;
using halvex::test::PrnWriter;

namespace {

void Write(const fs::path& path, const std::vector<uint8_t>& bytes) {
  halvex::test::WriteBytes(path, bytes);
}

// Copies the string's bytes one for one, so the CR line ends, the byte order mark and the 0xFF
// bytes in the texts below reach the byte overload unchanged.
void Write(const fs::path& path, const std::string& text) {
  Write(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The narrowest accepted width (50 mm) keeps the files small.
constexpr uint32_t kNarrow = 355;

// Checks nothing: the cases below rely on values such as mode 13 and direction 2 passing straight
// into the header.
PrnHeader Header(uint32_t rowBytes, uint32_t rows, uint8_t mode, uint8_t direction) {
  PrnHeader h = EightPassHeader(rowBytes, rows);
  h.ImageMode = mode;
  h.PrintDirection = direction;
  return h;
}

// A few dots in every plane of every row, with a diagonal so that columns differ.
void Ink(PrnWriter& w, uint32_t fromRow) {
  const PrnHeader& h = w.Header();
  for (uint32_t r = fromRow; r < h.RowCount; ++r)
    for (int plane = 0; plane < 6; ++plane) {
      // The moduli keep both positions inside the row, so RowBytes must not be 0. Row 1 of plane 2
      // gets byte (7 + 26) % 355 = 33 and dot 3. 0xE4 is 11 10 01 00 in binary, so one byte holds
      // each 2-bit dot value once.
      w.PlaneByte(r, plane, (r * 7 + static_cast<uint32_t>(plane) * 13) % h.RowBytes) = 0xE4;
      // Comes after the byte write because the two can meet: in row 0 of plane 0 both land in byte
      // 0, and the other order would overwrite the dot.
      w.SetDot(r, plane, (r + static_cast<uint32_t>(plane)) % (h.RowBytes * 4), 3);
    }
}

// Builds each case in a PrnWriter, inks it, limits the rows present and, for a huge row count,
// swaps the header in afterwards. The folder must already exist.
void PrintFiles(const fs::path& dir) {
  struct Case {
    const char* name;
    // What the file announces; the rows really present may be fewer.
    PrnHeader header;
    uint32_t inkFrom;  // first row with ink; past RowCount for a blank file
    int rowsInFile;    // -1: as the header says
  };
  // The width cases sit on both sides of the limits by the formula RowBytes * 4 * 254 / 7200 in
  // whole mm: 354 gives 49, 355 gives 50, 3550 gives 500 and 3551 gives 501. The huge row size is
  // 2^30 + 1000, so four times it wraps to 4000 in 32-bit arithmetic and would look like an
  // ordinary width of 141 mm there.
  const std::vector<Case> cases = {
      {"one-row-kcmy", Header(kNarrow, 1, 1, 0), 0, -1},
      {"three-rows-bidirectional", Header(kNarrow, 3, 1, 1), 0, -1},
      {"two-rows-wwww-add-white", Header(kNarrow, 2, 2, 0), 0, -1},
      {"two-rows-two-layer", Header(kNarrow, 2, 5, 1), 0, -1},
      {"two-rows-kcmyww", Header(kNarrow, 2, 7, 0), 0, -1},
      {"two-rows-vvww", Header(kNarrow, 2, 12, 1), 0, -1},
      {"no-rows", Header(kNarrow, 0, 1, 0), 0, -1},
      {"blank-file", Header(kNarrow, 4, 1, 0), 99, -1},
      // Two-layer bands read 29 rows: a blank first band, then ink, gives a blank-skip feed.
      {"blank-band-then-ink", Header(kNarrow, 30, 5, 0), 29, -1},
      {"wide-one-row", Header(3550, 1, 1, 1), 0, -1},
      {"truncated", Header(kNarrow, 3, 1, 0), 0, 2},
      {"too-wide", Header(3551, 1, 1, 0), 0, -1},
      {"too-narrow", Header(354, 1, 1, 0), 0, -1},
      {"huge-row-bytes", Header(1073742824u, 0, 1, 0), 0, 0},
      {"four-pass",
       [] {
         // Starts from the same header as one-row-kcmy and changes one field, so a different
         // verdict can come only from that field. The next two lambdas do likewise.
         auto h = Header(kNarrow, 1, 1, 0);
         h.YResolution = 720;
         return h;
       }(),
       0, -1},
      {"bad-x-resolution",
       [] {
         auto h = Header(kNarrow, 1, 1, 0);
         h.XResolution = 360;
         return h;
       }(),
       0, -1},
      {"one-bit",
       [] {
         auto h = Header(kNarrow, 1, 1, 0);
         h.BitsPerPixel = 1;
         return h;
       }(),
       0, -1},
      {"mode-13", Header(kNarrow, 1, 13, 0), 0, -1},
      {"direction-2", Header(kNarrow, 1, 1, 2), 0, -1},
      {"max-row-count", Header(kNarrow, 0xFFFFFFFFu, 1, 0), 0, 1},
  };
  for (const Case& c : cases) {
    // The writer is given 0 rows when the header announces more than 64, so that max-row-count
    // does not ask it for 4294967295 rows of planes. The announced count is put back into the
    // bytes further down.
    PrnWriter w(c.header.RowCount > 64 ? [&] { PrnHeader h = c.header; h.RowCount = 0; return h; }()
                                       : c.header);
    // Compares with the writer's own row count: blank-file (99 against 4) and max-row-count (0
    // against 0) both stay without ink.
    if (c.inkFrom < w.Header().RowCount) Ink(w, c.inkFrom);
    if (c.rowsInFile >= 0) w.SetRowsInFile(static_cast<uint32_t>(c.rowsInFile));
    std::vector<uint8_t> bytes = w.Bytes();
    if (c.header.RowCount > 64) {
      // The header announces more rows than the file could ever hold.
      std::array<uint8_t, halvex::kPrnHeaderBytes> head{};
      // Encodes over a copy of the writer's header, so any header byte the encoder does not set
      // keeps the value it had. The rows after the header are not touched.
      std::copy_n(bytes.begin(), head.size(), head.begin());
      halvex::EncodePrnHeader(c.header, head);
      std::copy(head.begin(), head.end(), bytes.begin());
    }
    Write(dir / c.name, bytes);
  }
  Write(dir / "empty", std::vector<uint8_t>{});
  // One byte short of the 120-byte header.
  Write(dir / "119-bytes", std::vector<uint8_t>(119, 0));
}

// Puts `end` after the heading and after every entry, the last one included, so the same entries
// can be written with LF, CR LF or a lone CR.
std::string Section(const std::vector<std::string>& lines, const char* end = "\n") {
  std::string out = "[" + std::string(halvex::kStepSection) + "]" + end;
  for (const auto& l : lines) out += l + end;
  return out;
}

// Keeps the order of kStepKeys, which matters because the loader takes the steps by position. The
// edits in SettingsFiles also index into this list, up to entry 7.
std::vector<std::string> DefaultLines() {
  std::vector<std::string> lines;
  for (const auto& k : halvex::kStepKeys)
    lines.push_back(std::string(k.Key) + "=" + std::string(k.Default));
  return lines;
}

void SettingsFiles(const fs::path& dir) {
  // The file exactly as the loader writes it on first start.
  const fs::path written = dir / "as-written";
  // The loader only reads a file that exists, so one left by an earlier run would stay as it was
  // instead of being written afresh. Removing a file that is not there is no error.
  fs::remove(written);
  halvex::StepTable table;
  halvex::StepSettings(table, written).LoadStepSettings();

  auto lines = DefaultLines();
  Write(dir / "crlf", Section(lines, "\r\n"));
  auto swapped = lines;
  // Each line keeps its own key and value and only the positions change, which tells a read by
  // position from a read by key.
  std::swap(swapped[6], swapped[7]);
  Write(dir / "two-lines-swapped", Section(swapped));
  auto noEquals = lines;
  noEquals.insert(noEquals.begin() + 6, "a line without an equals sign");
  Write(dir / "entry-without-equals", Section(noEquals));
  auto thirty = lines;
  // Six entries after the 24 steps make the thirty.
  for (int i = 0; i < 6; ++i)
    thirty.push_back("extra" + std::to_string(i) + "=" + std::to_string(i));
  Write(dir / "thirty-entries", Section(thirty));
  auto odd = lines;
  // Keeps the key and its equals sign and replaces the value, so "key=1" would become
  // "key=4680abc". The four edits cover digits with a tail, a leading blank with a minus sign, no
  // digits at all, and a number too large for 32 bits.
  odd[0] = odd[0].substr(0, odd[0].find('=') + 1) + "4680abc";
  odd[1] = odd[1].substr(0, odd[1].find('=') + 1) + " -12";
  odd[2] = odd[2].substr(0, odd[2].find('=') + 1) + "letters";
  odd[3] = odd[3].substr(0, odd[3].find('=') + 1) + "99999999999";
  odd.insert(odd.begin() + 4, "; a comment");
  Write(dir / "odd-values", Section(odd));
  Write(dir / "few-entries", Section({lines[0], lines[1], lines[2]}));
  Write(dir / "other-section-first", "[Other]\nkey=1\n" + Section(lines) + "[After]\n8PASS=3\n");
  Write(dir / "no-section", std::string("key=1\nother=2\n"));
  Write(dir / "lower-case-section", "[y motor step setting]\n" + lines[0] + "\n");
  Write(dir / "long-line", Section({std::string(5000, '7')}));
  // Past the 20,000-byte section buffer: entries cut at its end and entries beyond it.
  std::vector<std::string> wide;
  // Lines are 995 to 997 bytes long. With one byte more for each line's end, the first 20 take
  // 19,941 bytes, so at the loader's limit of 19,998 only 57 bytes of the 21st fit and the last
  // three fall outside. The closing x keeps the padding from being trailing blanks.
  for (size_t i = 0; i < 24; ++i)
    wide.push_back("k" + std::to_string(i) + "=" + std::to_string(i + 1) + std::string(990, ' ') +
                   "x");
  Write(dir / "past-the-buffer", Section(wide));
  // The first entry alone is 24,002 bytes, so the limit falls inside it and the second entry lies
  // wholly beyond.
  Write(dir / "line-past-the-buffer", Section({"k=" + std::string(24000, '7'), lines[1]}));
  Write(dir / "byte-order-mark", "\xEF\xBB\xBF" + Section(lines, "\r\n"));
  Write(dir / "cr-only", Section(lines, "\r"));
  Write(dir / "empty", std::string());
}

void FaultScripts(const fs::path& dir) {
  // An item is a kind, @N and an optional xK: bulk-zero@3x2 has N 3 and K 2. The entries named
  // bad- each break one rule of that form, and huge-number is 2^64, one more than an unsigned
  // 64-bit integer holds.
  const std::vector<std::pair<const char*, std::string>> scripts = {
      {"bulk-fail", "bulk-fail@1"},
      {"bulk-timeout", "bulk-timeout@2"},
      {"bulk-zero", "bulk-zero@3x2"},
      {"ctrl-timeout", "ctrl-timeout@5"},
      {"status-fail", "status-fail@4x3"},
      {"reopen-fail", "bulk-fail@1,reopen-fail@1x2"},
      {"not-ready", "not-ready@1x60"},
      {"no-pass-answer", "no-pass-answer@2x2"},
      {"abort", "abort@3"},
      {"mixed", "bulk-fail@2,status-fail@9,not-ready@3x52,no-pass-answer@4,ctrl-timeout@20x2"},
      {"empty", ""},
      {"bad-kind", "bulk-fails@1"},
      {"bad-count", "bulk-fail@0"},
      {"bad-blank", "bulk-fail@1, abort@2"},
      {"bad-upper", "Abort@1"},
      {"bad-times", "not-ready@2x"},
      {"huge-number", "abort@18446744073709551616"},
  };
  for (const auto& [name, text] : scripts) Write(dir / name, text);
}

// The same scripts laid on a job: a first byte chooses a one-way (0) or two-way (1) job.
void FaultJobs(const fs::path& dir) {
  const std::vector<std::pair<const char*, std::string>> scripts = {
      {"bulk-fail", "bulk-fail@2"},
      {"bulk-timeout", "bulk-timeout@3"},
      {"bulk-zero", "bulk-zero@1x2"},
      {"ctrl-timeout", "ctrl-timeout@30x3"},
      {"status-fail", "status-fail@40x3"},
      {"reopen-fail", "bulk-fail@2,reopen-fail@1x3"},
      {"not-ready", "not-ready@2x60"},
      {"no-pass-answer", "no-pass-answer@3x2"},
      {"abort", "abort@6"},
      {"none", ""},
      {"mixed", "bulk-fail@4,status-fail@60,not-ready@5x52,no-pass-answer@7,ctrl-timeout@70x2"},
      // A printer that falls silent: the answer limit ends the job.
      {"silent-set-up", "silent@3"},
      {"silent-mid-job", "silent@40"},
      {"silent-in-recovery", "bulk-fail@4,silent@45"},
  };
  for (const auto& [name, text] : scripts) {
    // The first byte is the character '0' or '1' (0x30 or 0x31), not the value 0 or 1, and the
    // script follows with no separator. The none case is therefore a file of one byte.
    Write(dir / (std::string(name) + "-one-way"), "0" + text);
    Write(dir / (std::string(name) + "-two-way"), "1" + text);
  }
}

// History files as the jobs write them: every result, with and without a header, and the
// damage a torn write or a hand edit leaves.
void HistoryFiles(const fs::path& dir) {
  using halvex::HistoryRecord;
  using halvex::HistoryResult;
  std::vector<HistoryRecord> records;
  HistoryRecord print;
  // The quotes in the name have to be escaped in the JSON line and come back unchanged.
  print.FilePath = "/home/operator/jobs/cup \"red\".prn";
  // Agrees with the header below: 120 header bytes + 6 planes * 355 bytes * 256 rows = 545400.
  print.FileSize = 545400;
  print.Header = halvex::HistoryHeader{256, 2, 720, 1440, 355, 1, 5};
  print.Operator = {12, 2, 0, 1};
  print.StartTime = "2026-03-01T08:15:02.123Z";
  print.EndTime = "2026-03-01T08:19:40.004Z";
  print.BandsPrinted = 13;
  print.BandsSkipped = 1;
  print.Recoveries = {2, 1, 1, 3};
  print.PrinterTimeMs = 278000;
  records.push_back(print);
  HistoryRecord refused = print;
  refused.Result = HistoryResult::Refused;
  refused.Message = "Rotory print only supply 8PASS";
  // Covers a record that has no header; the other fields stay as copied from the completed print.
  refused.Header.reset();
  records.push_back(refused);
  HistoryRecord check;
  // Starts from a default record rather than a copy of the print, so fields not set here are
  // written with their defaults.
  check.Kind = halvex::kHistoryNozzleCheckKind;
  check.Result = HistoryResult::Interrupted;
  check.StartTime = check.EndTime = "2026-03-01T09:00:00.000Z";
  records.push_back(check);
  HistoryRecord ended = print;
  ended.Result = HistoryResult::EndedByPrinter;
  // The bytes 0xFF 0xFE are not valid UTF-8, yet a record that is read must survive being written
  // and read again.
  ended.FilePath = "/tmp/\xff\xfe name.prn";
  records.push_back(ended);

  std::string all;
  for (const auto& r : records) all += halvex::EncodeHistoryLine(r) + "\n";
  Write(dir / "four-records", all);
  Write(dir / "one-record", halvex::EncodeHistoryLine(records[0]) + "\n");
  // Ends after 40 bytes of a record, with no line end, behind four whole lines.
  Write(dir / "torn-last-line", all + halvex::EncodeHistoryLine(records[1]).substr(0, 40));
  // Mixes text that is not JSON, JSON that is not a record, blank lines and an object with only a
  // kind around the good lines, so the reader has to carry on past each of them.
  Write(dir / "hand-edited", "not json\n{}\n[1,2]\n" + all + "\n\n{\"kind\":\"print\"}\n");
  Write(dir / "empty", std::string());
  // Numbers at and past their fields' ranges, and a path the table must show on one line.
  HistoryRecord longest = print;
  longest.PrinterTimeMs = halvex::kMaxHistoryPrinterTimeMs;
  longest.FilePath = "/tmp/two\nlines\x1b[2J.prn";
  std::string limits = halvex::EncodeHistoryLine(longest) + "\n";
  std::string past = halvex::EncodeHistoryLine(print);
  const std::string key = "\"printer_time_ms\":";
  // Replaces everything from the number to the end of the line, closing brace included, which is
  // why the new text brings its own brace. The key must match the encoder's spelling exactly, with
  // no blank after the colon, or the position found is meaningless. The number is 2^63 - 1, the
  // largest signed 64-bit value.
  past.replace(past.find(key) + key.size(), std::string::npos, "9223372036854775807}");
  limits += past + "\n";
  // Written by hand because the numbers lie just outside common integer ranges: 4294967296 is
  // 2^32, and -2147483649 is one below the smallest signed 32-bit value.
  limits +=
      "{\"kind\":\"print\",\"result\":\"completed\",\"header\":{\"row_count\":4294967296},"
      "\"bands_printed\":-1,\"operator\":{\"uv_led_interval\":-2147483649}}\n";
  Write(dir / "numbers-at-their-limits", limits);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  try {
    // The folders must exist before any seed is written; the settings loader, for one, writes no
    // file when its folder is missing. Folders already there are accepted, so the tool can be run
    // again on the same corpus.
    for (const char* t : {"print_file_fuzzer", "settings_file_fuzzer", "fault_script_fuzzer",
                          "fault_job_fuzzer", "history_file_fuzzer"})
      fs::create_directories(root / t);
    PrintFiles(root / "print_file_fuzzer");
    SettingsFiles(root / "settings_file_fuzzer");
    FaultScripts(root / "fault_script_fuzzer");
    FaultJobs(root / "fault_job_fuzzer");
    HistoryFiles(root / "history_file_fuzzer");
  } catch (const std::exception& e) {
    // The first failure ends the run with status 1, apart from status 2 for wrong usage, and seeds
    // written before it stay on disk.
    std::fprintf(stderr, "make-fuzz-seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
