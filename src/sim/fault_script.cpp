// SPDX-License-Identifier: Apache-2.0
#include "sim/fault_script.h"

#include <charconv>
#include <limits>

namespace halvex {

namespace {

// Parses a fault script, writes it back as text, and matches its items against counted events.
// Parse refuses the whole text at its first bad item; silent goes into a field of its own, outside
// the item list. For each event the caller first gets a number from Count and then hands it to
// Take or StartingAt, neither of which counts. Take also records the fault as fired, while
// StartingAt leaves that to the caller.
constexpr uint64_t kForGood = std::numeric_limits<uint64_t>::max();
// Far beyond any run, small enough that N + K never wraps.
constexpr uint64_t kLargestNumber = 1'000'000'000'000ULL;

struct KindName {
  FaultKind Kind;
  std::string_view Name;
};
// A new kind needs a row here: the size follows kAllFaultKinds, and a missing row would be
// zero-filled, which reads as BulkFail with an empty name.
constexpr std::array<KindName, kAllFaultKinds.size()> kKindNames = {{
    {FaultKind::BulkFail, "bulk-fail"},
    {FaultKind::BulkTimeout, "bulk-timeout"},
    {FaultKind::BulkZero, "bulk-zero"},
    {FaultKind::CtrlTimeout, "ctrl-timeout"},
    {FaultKind::StatusFail, "status-fail"},
    {FaultKind::ReopenFail, "reopen-fail"},
    {FaultKind::NotReady, "not-ready"},
    {FaultKind::NoPassAnswer, "no-pass-answer"},
    {FaultKind::Abort, "abort"},
}};

// Kept out of kKindNames because it has no FaultKind; KnownKinds and ToString therefore add it by
// hand.
constexpr std::string_view kSilentName = "silent";

std::string KnownKinds() {
  std::string text;
  for (const KindName& k : kKindNames) {
    if (!text.empty()) text += ", ";
    text += k.Name;
  }
  text += ", ";
  text += kSilentName;
  return text;
}

// A count of the script: decimal digits only, at least 1.
std::optional<uint64_t> ParseCount(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches digit strings too long for 64 bits, which pass the digit check above.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 1 || value > kLargestNumber) return std::nullopt;
  return value;
}

}  // namespace

std::string_view FaultKindName(FaultKind kind) {
  for (const KindName& k : kKindNames)
    if (k.Kind == kind) return k.Name;
  return "?";
}

// Kinds with the same event share one numbering: in "bulk-fail@3,bulk-zero@5" both numbers count
// bulk chunks.
FaultEvent EventOf(FaultKind kind) {
  switch (kind) {
    case FaultKind::BulkFail:
    case FaultKind::BulkTimeout:
    case FaultKind::BulkZero:
      return FaultEvent::BulkChunk;
    case FaultKind::CtrlTimeout:
      return FaultEvent::Command;
    case FaultKind::StatusFail:
      return FaultEvent::StatusRead;
    case FaultKind::ReopenFail:
      return FaultEvent::Reopen;
    case FaultKind::NotReady:
    case FaultKind::NoPassAnswer:
      return FaultEvent::PassCommand;
    case FaultKind::Abort:
      return FaultEvent::ReadyAnswer;
  }
  return FaultEvent::Command;
}

std::optional<FaultScript> FaultScript::Parse(std::string_view text, std::string* error) {
  FaultScript script;
  // Must come before the loop, which would refuse empty text as an empty item.
  if (text.empty()) return script;
  size_t itemNumber = 0;
  size_t start = 0;
  for (;;) {
    ++itemNumber;
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto refuse = [&](const std::string& why) -> std::optional<FaultScript> {
      if (error != nullptr)
        *error = "fault script item " + std::to_string(itemNumber) + " \"" + std::string(item) +
                 "\": " + why;
      return std::nullopt;
    };

    // A trailing comma ends up here: start then equals the text's length, and substr gives an
    // empty view there instead of throwing.
    if (item.empty()) return refuse("the item is empty (two commas, or a comma at an end)");
    // Runs before the name lookup, so "Abort@1" is told about lower case and not called an unknown
    // kind.
    for (char c : item) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return refuse("blanks are not allowed");
      if (c >= 'A' && c <= 'Z') return refuse("write it in lower case");
    }
    const size_t at = item.find('@');
    if (at == std::string_view::npos) return refuse("expected KIND@N or KIND@NxK");
    const std::string_view name = item.substr(0, at);
    const std::string_view numbers = item.substr(at + 1);
    const size_t x = numbers.find('x');
    if (name == kSilentName) {
      if (x != std::string_view::npos)
        return refuse("silent lasts for good once it starts, so it takes no xK");
      const std::optional<uint64_t> first = ParseCount(numbers);
      if (!first) return refuse("N must be a whole number from 1 to 10^12");
      // The earliest start wins whatever the order: "silent@9,silent@4" gives 4.
      if (!script.silentFrom_ || *first < *script.silentFrom_) script.silentFrom_ = *first;
      // This branch must advance to the next item itself, since continue skips the step at the
      // loop's end.
      if (comma == std::string_view::npos) break;
      start = comma + 1;
      continue;
    }
    std::optional<FaultKind> kind;
    for (const KindName& k : kKindNames)
      if (k.Name == name) kind = k.Kind;
    if (!kind)
      return refuse("unknown kind \"" + std::string(name) + "\" (the kinds are " + KnownKinds() +
                    ")");

    // Without an "x", x is npos and substr takes all of the text after the "@".
    const std::optional<uint64_t> first = ParseCount(numbers.substr(0, x));
    if (!first) return refuse("N must be a whole number from 1 to 10^12");
    uint64_t count = 1;
    if (x != std::string_view::npos) {
      if (*kind == FaultKind::Abort)
        return refuse("abort lasts for good once it starts, so it takes no xK");
      // Everything after the first "x" must be digits, so "3x2x5" is refused here.
      const std::optional<uint64_t> k = ParseCount(numbers.substr(x + 1));
      if (!k) return refuse("K must be a whole number from 1 to 10^12");
      count = *k;
    }
    // With the largest 64-bit count, Covers holds for every event number from First on.
    if (*kind == FaultKind::Abort) count = kForGood;
    // Script order is kept because Take gives the earlier item precedence.
    script.items_.push_back(FaultItem{*kind, *first, count});

    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return script;
}

// "bulk-fail@3x1,silent@9,abort@2" comes back as "bulk-fail@3,abort@2,silent@9", which parses to
// the same script. Moving silent last changes nothing, as its place among the items carries no
// meaning.
std::string FaultScript::ToString() const {
  std::string text;
  for (const FaultItem& item : items_) {
    if (!text.empty()) text += ',';
    text += FaultKindName(item.Kind);
    text += '@';
    text += std::to_string(item.First);
    if (item.Count != 1 && item.Count != kForGood) {
      text += 'x';
      text += std::to_string(item.Count);
    }
  }
  if (silentFrom_) {
    if (!text.empty()) text += ',';
    text += kSilentName;
    text += '@';
    text += std::to_string(*silentFrom_);
  }
  return text;
}

FaultInjector::FaultInjector(FaultScript script) : script_(std::move(script)) {}

uint64_t FaultInjector::Count(FaultEvent event) {
  return ++seen_[static_cast<size_t>(event)];
}

// All of `kinds` must share the event that `n` numbers. With "bulk-fail@3x2,bulk-zero@4", chunks 3
// and 4 both give bulk-fail, and bulk-zero never fires because only the first covering item is
// returned.
std::optional<FaultKind> FaultInjector::Take(std::initializer_list<FaultKind> kinds, uint64_t n) {
  for (const FaultItem& item : script_.Items()) {
    bool wanted = false;
    for (FaultKind k : kinds) wanted = wanted || k == item.Kind;
    if (wanted && item.Covers(n)) {
      NoteFired(item.Kind);
      return item.Kind;
    }
  }
  return std::nullopt;
}

// Matches the start only, not the range: "not-ready@2x5" is returned for n = 2, with its Count of
// 5 for the caller to use up, and not for n = 3.
std::optional<FaultItem> FaultInjector::StartingAt(FaultKind kind, uint64_t n) const {
  for (const FaultItem& item : script_.Items())
    if (item.Kind == kind && item.First == n) return item;
  return std::nullopt;
}

}  // namespace halvex
