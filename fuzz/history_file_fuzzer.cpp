// Fuzzes the job history reader on any file content (a torn write, an edit by hand, another
// program's lines): `halvex-cli history` reads it back. Checks beyond "no crash": every line
// read as a record writes out and reads back to the same record, and the last n records are the
// tail of all of them.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "history/job_history.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "history_file_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  static fuzz::MemoryFile file;
  file.Assign(data, size);

  const HistoryFile history(file.Path());
  const HistoryReadResult all = history.ReadLast(0);
  if (all.Missing || !all.Error.empty()) Fail("an existing history file was not read");
  for (const HistoryRecord& record : all.Records) {
    std::string error;
    const auto again = DecodeHistoryLine(EncodeHistoryLine(record), &error);
    if (!again) Fail("a record that was read does not read back from its own line");
    if (!(*again == record)) Fail("a record reads back changed from its own line");
  }
  for (const size_t last : {size_t{1}, size_t{3}}) {
    const HistoryReadResult tail = history.ReadLast(last);
    const size_t expected = std::min(last, all.Records.size());
    if (tail.Records.size() != expected) Fail("ReadLast gave another count of records");
    for (size_t i = 0; i < expected; ++i)
      if (!(tail.Records[i] == all.Records[all.Records.size() - expected + i]))
        Fail("the last records are not the tail of all records");
  }
  if (file.Contents() != std::string(reinterpret_cast<const char*>(data), size))
    Fail("reading the history changed it");
  return 0;
}
