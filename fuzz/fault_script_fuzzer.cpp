// SPDX-License-Identifier: Apache-2.0
// Fuzzes the virtual printer's fault-script parser. A script is either refused with a message or
// accepted; an accepted script is in the documented form (lower case, no blanks, N and K from 1)
// and reads back to the same items from its own text form.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/fault_script.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fault_script_fuzzer: %s\n", what);
  std::abort();
}

bool SameItems(const halvex::FaultScript& a, const halvex::FaultScript& b) {
  if (a.Items().size() != b.Items().size()) return false;
  for (size_t i = 0; i < a.Items().size(); ++i) {
    const auto& x = a.Items()[i];
    const auto& y = b.Items()[i];
    if (x.Kind != y.Kind || x.First != y.First || x.Count != y.Count) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace halvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto script = FaultScript::Parse(text, &error);
  if (!script) {
    if (error.empty()) Fail("a script was refused without a message");
    return 0;
  }
  for (const char c : text)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '@' || c == ',' || c == '-'))
      Fail("a script with a character outside the documented form was accepted");
  for (const FaultItem& item : script->Items()) {
    if (item.First < 1 || item.Count < 1) Fail("an item with N or K below 1 was accepted");
    if (!item.Covers(item.First) || item.Covers(item.First - 1)) Fail("an item misses its own N");
  }
  std::string again;
  const auto reparsed = FaultScript::Parse(script->ToString(), &again);
  if (!reparsed) Fail("the text form of an accepted script is refused");
  if (!SameItems(*script, *reparsed)) Fail("the text form reads back to other items");
  if (reparsed->ToString() != script->ToString()) Fail("the text form is not stable");
  return 0;
}
