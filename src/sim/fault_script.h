// SPDX-License-Identifier: Apache-2.0
#pragma once
// The virtual printer's fault script: which transfers, reopens and status answers go wrong.
// Text form (sim/README.md): a comma-separated list, lower case, no blanks, of KIND@N or
// KIND@NxK. N (from 1) counts the events of that kind since the printer was created, resends
// included and never reset by a reopen; K (default 1) is how many consecutive events the fault
// covers. An empty script means no faults.
//
// One more item, silent@N, is no fault that a job rides through but a printer that has stopped
// answering: from its Nth command on, the status it shows never changes again. Only a stop ends
// a job on such a printer, so it is kept apart from the kinds above (kAllFaultKinds lists what a
// job must get over).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvex {

enum class FaultKind : uint8_t {
  BulkFail,      // the bulk chunk fails at once
  BulkTimeout,   // the chunk does not complete within the host's limit and is not taken
  BulkZero,      // the chunk completes with 0 bytes
  CtrlTimeout,   // the command is taken and acted on, its completion misses the host's limit
  StatusFail,    // the status read returns no byte
  ReopenFail,    // the reopen fails
  NotReady,      // after the Nth pass command, K status reads answer 0x50 whatever the state
  NoPassAnswer,  // the pass command is lost, K sends in a row
  Abort,         // from the Nth would-be 0x55 on, every 0x55 is answered 0xF0, for good
};

inline constexpr std::array<FaultKind, 9> kAllFaultKinds = {
    FaultKind::BulkFail,    FaultKind::BulkTimeout,  FaultKind::BulkZero,
    FaultKind::CtrlTimeout, FaultKind::StatusFail,   FaultKind::ReopenFail,
    FaultKind::NotReady,    FaultKind::NoPassAnswer, FaultKind::Abort};

// The script name of a kind ("bulk-fail", ...).
std::string_view FaultKindName(FaultKind kind);

// What N of a kind counts. Kinds that share an event share its count.
enum class FaultEvent : uint8_t {
  BulkChunk,    // bulk-fail, bulk-timeout, bulk-zero
  Command,      // ctrl-timeout: every class request out
  StatusRead,   // status-fail
  Reopen,       // reopen-fail
  PassCommand,  // not-ready, no-pass-answer: 0x02, 0x03, 0x38
  ReadyAnswer,  // abort: each time the printer would answer 0x55
};
inline constexpr size_t kFaultEventCount = 6;

FaultEvent EventOf(FaultKind kind);

struct FaultItem {
  FaultKind Kind;
  uint64_t First;  // N
  uint64_t Count;  // K

  bool Covers(uint64_t n) const { return n >= First && n - First < Count; }
};

class FaultScript {
 public:
  FaultScript() = default;
  // Parses `text`. On a malformed script returns nothing and sets `error` to a message that
  // names the bad item and what is wrong with it.
  static std::optional<FaultScript> Parse(std::string_view text, std::string* error);

  const std::vector<FaultItem>& Items() const { return items_; }
  // N of silent@N: the command from which the printer's status stays as it was. With several
  // silent items the earliest counts.
  std::optional<uint64_t> SilentFrom() const { return silentFrom_; }
  bool Empty() const { return items_.empty() && !silentFrom_; }
  // The script's text form again (K omitted when 1; silent@N last).
  std::string ToString() const;

 private:
  std::vector<FaultItem> items_;
  std::optional<uint64_t> silentFrom_;
};

// Counts events and tells which fault, if any, applies to the event just counted. Where two
// items cover the same event, the one written first in the script wins.
class FaultInjector {
 public:
  explicit FaultInjector(FaultScript script = {});

  // Counts one more event and returns its number (from 1).
  uint64_t Count(FaultEvent event);
  uint64_t Seen(FaultEvent event) const { return seen_[static_cast<size_t>(event)]; }
  // The fault among `kinds` that covers event number `n` of their event, or nothing. Notes it
  // as fired.
  std::optional<FaultKind> Take(std::initializer_list<FaultKind> kinds, uint64_t n);
  // How often each kind has been applied.
  uint64_t Fired(FaultKind kind) const { return fired_[static_cast<size_t>(kind)]; }
  // Item of `kind` that starts at event `n`, for faults whose length is not counted in events
  // of their own (not-ready).
  std::optional<FaultItem> StartingAt(FaultKind kind, uint64_t n) const;
  void NoteFired(FaultKind kind) { ++fired_[static_cast<size_t>(kind)]; }
  const FaultScript& Script() const { return script_; }

 private:
  FaultScript script_;
  std::array<uint64_t, kFaultEventCount> seen_{};
  std::array<uint64_t, kAllFaultKinds.size()> fired_{};
};

}  // namespace halvex
