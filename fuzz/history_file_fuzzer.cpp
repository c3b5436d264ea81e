// SPDX-License-Identifier: Apache-2.0
// Fuzzes the job history reader on any file content (a torn write, an edit by hand, another
// program's lines), through to the table `halvex-cli history` prints. Checks beyond "no crash":
// every line read as a record writes out and reads back to the same record, the last n records
// are the tail of all of them, and the table has one line of plain text per record under its
// heading, whatever the numbers and texts of the file.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "history/history_table.h"
#include "history/job_history.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "history_file_fuzzer: %s\n", what);
  std::abort();
}

// The history as ReadLast reads it, from the in-memory file (its /proc path is a link, which
// the history's own open refuses; the reading is the same).
halvex::HistoryReadResult Read(const halvex::fuzz::MemoryFile& file, size_t count) {
  const int fd = ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail("the in-memory file does not open");
  halvex::HistoryReadResult result = halvex::ReadHistoryFrom(fd, "fuzzed", count);
  ::close(fd);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  static fuzz::MemoryFile file;
  file.Assign(data, size);

  const HistoryReadResult all = Read(file, 0);
  if (all.Missing || !all.Error.empty()) Fail("an existing history file was not read");
  for (const HistoryRecord& record : all.Records) {
    std::string error;
    const auto again = DecodeHistoryLine(EncodeHistoryLine(record), &error);
    if (!again) Fail("a record that was read does not read back from its own line");
    if (!(*again == record)) Fail("a record reads back changed from its own line");
    if (record.PrinterTimeMs < 0 || record.PrinterTimeMs > kMaxHistoryPrinterTimeMs)
      Fail("a printer time out of range was taken");
  }
  for (const size_t last : {size_t{1}, size_t{3}}) {
    const HistoryReadResult tail = Read(file, last);
    const size_t expected = std::min(last, all.Records.size());
    if (tail.Records.size() != expected) Fail("ReadLast gave another count of records");
    for (size_t i = 0; i < expected; ++i)
      if (!(tail.Records[i] == all.Records[all.Records.size() - expected + i]))
        Fail("the last records are not the tail of all records");
  }

  const std::string table = HistoryTable(all.Records);
  if (static_cast<size_t>(std::count(table.begin(), table.end(), '\n')) != all.Records.size() + 1)
    Fail("the table is not one line per record under its heading");
  for (const char c : table)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7f)
      Fail("a control character reached the table");
  if (table.back() != '\n') Fail("the table does not end its last line");

  if (file.Contents() != std::string(reinterpret_cast<const char*>(data), size))
    Fail("reading the history changed it");
  return 0;
}
