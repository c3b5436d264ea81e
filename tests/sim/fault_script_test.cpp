// SPDX-License-Identifier: Apache-2.0
#include "sim/fault_script.h"

#include <gtest/gtest.h>

#include <limits>

namespace halvex {
namespace {

// Checks the text form of a fault script and the injector that acts on it. Three table-driven
// suites cover texts that must parse and print back the same, texts that must be refused with a
// telling message, and scripts with silent@N, which stays out of the item list. The last test
// numbers events with Count and hands the numbers to Take, the path by which a parsed script turns
// into faults. Each row's Name becomes part of its test's name, so it must be unique within its
// suite and hold only letters, digits or underscores.
struct GoodScript {
  const char* Name;
  const char* Text;
  std::vector<FaultItem> Items;
};

class FaultScriptAccepts : public ::testing::TestWithParam<GoodScript> {};

// The output is compared with the input itself, so each Text must be spelled the way ToString
// writes it: a count of 1 has no suffix, as in bulk-fail@2.
TEST_P(FaultScriptAccepts, ReadsTheItemsAndWritesThemBack) {
  std::string error;
  const std::optional<FaultScript> script = FaultScript::Parse(GetParam().Text, &error);
  ASSERT_TRUE(script) << error;
  const std::vector<FaultItem>& items = script->Items();
  // Stops here on a mismatch, because the loop below indexes the row's list by the parsed list's
  // size.
  ASSERT_EQ(items.size(), GetParam().Items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].Kind, GetParam().Items[i].Kind) << i;
    EXPECT_EQ(items[i].First, GetParam().Items[i].First) << i;
    EXPECT_EQ(items[i].Count, GetParam().Items[i].Count) << i;
  }
  EXPECT_EQ(script->ToString(), GetParam().Text);
}

// The Count of an item that never ends. Adding First to it wraps: for abort@3, 3 + (2^64 - 1)
// comes out as 2.
constexpr uint64_t kForGood = std::numeric_limits<uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Scripts, FaultScriptAccepts,
    ::testing::Values(GoodScript{"Empty", "", {}},
                      GoodScript{"OneItem", "bulk-fail@2", {{FaultKind::BulkFail, 2, 1}}},
                      GoodScript{"WithCount", "not-ready@1x60", {{FaultKind::NotReady, 1, 60}}},
                      GoodScript{"AbortIsForGood", "abort@3", {{FaultKind::Abort, 3, kForGood}}},
                      GoodScript{
                          "EveryKind",
                          "bulk-fail@1,bulk-timeout@2,bulk-zero@3,ctrl-timeout@4,status-fail@5x2,"
                          "reopen-fail@6x3,not-ready@7x51,no-pass-answer@8x2,abort@9",
                          {{FaultKind::BulkFail, 1, 1},
                           {FaultKind::BulkTimeout, 2, 1},
                           {FaultKind::BulkZero, 3, 1},
                           {FaultKind::CtrlTimeout, 4, 1},
                           {FaultKind::StatusFail, 5, 2},
                           {FaultKind::ReopenFail, 6, 3},
                           {FaultKind::NotReady, 7, 51},
                           {FaultKind::NoPassAnswer, 8, 2},
                           {FaultKind::Abort, 9, kForGood}}}),
    [](const auto& row) { return std::string(row.param.Name); });

struct BadScript {
  const char* Name;
  const char* Text;
  const char* ItemShown;  // how the message names the bad item
  const char* Reason;     // a piece of the explanation
};

class FaultScriptRefuses : public ::testing::TestWithParam<BadScript> {};

// Both fragments are looked up anywhere in the message, so its other wording is free to change.
// One bad item refuses the whole script, even when the items before it are good.
TEST_P(FaultScriptRefuses, NamesTheBadItem) {
  std::string error;
  EXPECT_FALSE(FaultScript::Parse(GetParam().Text, &error));
  EXPECT_NE(error.find(GetParam().ItemShown), std::string::npos) << error;
  EXPECT_NE(error.find(GetParam().Reason), std::string::npos) << error;
}

// Items are numbered from 1 and empty ones count, so a trailing comma after one item makes an
// empty item 2. HugeN has 20 digits and exceeds 2^64 - 1 = 18446744073709551615; it must be
// refused, not wrapped. TwoAts expects a complaint about N, not an unknown kind: the kind ends at
// the first @ and "1@2" is left as the number.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FaultScriptRefuses,
    ::testing::Values(BadScript{"UnknownKind", "bulk-fail@1,bulk-fial@3", "item 2 \"bulk-fial@3\"",
                                "unknown kind \"bulk-fial\""},
                      BadScript{"NoAt", "bulk-fail", "item 1 \"bulk-fail\"", "KIND@N"},
                      BadScript{"ZeroN", "abort@0", "item 1 \"abort@0\"", "N must be"},
                      BadScript{"ZeroK", "not-ready@1x0", "\"not-ready@1x0\"", "K must be"},
                      BadScript{"MissingK", "not-ready@1x", "\"not-ready@1x\"", "K must be"},
                      BadScript{"SignedN", "bulk-zero@+1", "\"bulk-zero@+1\"", "N must be"},
                      BadScript{"NotANumber", "bulk-zero@two", "\"bulk-zero@two\"", "N must be"},
                      BadScript{"HugeN", "bulk-zero@99999999999999999999", "item 1", "N must be"},
                      BadScript{"Blank", "bulk-fail@1, abort@2", "item 2 \" abort@2\"", "blanks"},
                      BadScript{"UpperCase", "Bulk-Fail@1", "item 1", "lower case"},
                      BadScript{"EmptyItem", "bulk-fail@1,,abort@2", "item 2", "empty"},
                      BadScript{"TrailingComma", "bulk-fail@1,", "item 2", "empty"},
                      BadScript{"AbortWithCount", "abort@2x3", "\"abort@2x3\"", "for good"},
                      BadScript{"TwoAts", "bulk-fail@1@2", "\"bulk-fail@1@2\"", "N must be"},
                      BadScript{"SilentWithCount", "silent@2x3", "\"silent@2x3\"", "for good"},
                      BadScript{"SilentZero", "bulk-fail@1,silent@0", "item 2", "N must be"},
                      BadScript{"SilentNoNumber", "silent@", "\"silent@\"", "N must be"},
                      BadScript{"UnknownKindListsSilent", "silence@1", "item 1", "silent"}),
    [](const auto& row) { return std::string(row.param.Name); });

// silent@N is kept apart from the fault kinds: it is a state of the printer, not a fault a job
// rides through, so the scripts' readers that walk the kinds never meet it.
struct SilentScript {
  const char* Name;
  const char* Text;
  // Unset when the script has no silent item, otherwise the smallest N among them.
  std::optional<uint64_t> From;
  size_t Items;
  const char* Written;
};

class FaultScriptSilent : public ::testing::TestWithParam<SilentScript> {};

TEST_P(FaultScriptSilent, KeepsTheEarliestAndWritesItLast) {
  std::string error;
  const std::optional<FaultScript> script = FaultScript::Parse(GetParam().Text, &error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(script->SilentFrom(), GetParam().From);
  EXPECT_EQ(script->Items().size(), GetParam().Items);
  // silent@1 has no items and still is not empty, so a size check on Items() cannot replace
  // Empty().
  EXPECT_EQ(script->Empty(), GetParam().Items == 0 && !GetParam().From);
  EXPECT_EQ(script->ToString(), GetParam().Written);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, FaultScriptSilent,
    ::testing::Values(SilentScript{"None", "bulk-fail@2", std::nullopt, 1, "bulk-fail@2"},
                      SilentScript{"Alone", "silent@1", 1, 0, "silent@1"},
                      SilentScript{"AmongFaults", "silent@40,bulk-fail@2,abort@3", 40, 2,
                                   "bulk-fail@2,abort@3,silent@40"},
                      SilentScript{"EarliestCounts", "silent@9,silent@4,silent@7", 4, 0,
                                   "silent@4"}),
    [](const auto& row) { return std::string(row.param.Name); });

// Chunks 1 to 5 meet bulk-zero@2x2, which covers 2 and 3, and bulk-fail@3. Both match chunk 3, and
// BulkZero wins because it stands first in the script, although BulkFail is listed first in the
// call to Take.
TEST(FaultInjectorTest, CountsEachEventAloneAndTheFirstItemWins) {
  std::string error;
  FaultInjector faults(*FaultScript::Parse("bulk-zero@2x2,bulk-fail@3,status-fail@1", &error));
  std::vector<std::optional<FaultKind>> bulk;
  for (int i = 0; i < 5; ++i) {
    // Count moves the event's counter on and returns the new number, starting at 1, so it is
    // called once per event.
    const uint64_t n = faults.Count(FaultEvent::BulkChunk);
    bulk.push_back(
        faults.Take({FaultKind::BulkFail, FaultKind::BulkTimeout, FaultKind::BulkZero}, n));
  }
  EXPECT_EQ(bulk, (std::vector<std::optional<FaultKind>>{std::nullopt, FaultKind::BulkZero,
                                                         FaultKind::BulkZero, std::nullopt,
                                                         std::nullopt}));
  // Bulk chunks do not move the status reads' count.
  EXPECT_EQ(faults.Seen(FaultEvent::StatusRead), 0u);
  EXPECT_EQ(faults.Take({FaultKind::StatusFail}, faults.Count(FaultEvent::StatusRead)),
            FaultKind::StatusFail);
  // Only faults that Take handed out are counted: bulk-fail@3 matched chunk 3 but lost to
  // bulk-zero, so it stays at 0.
  EXPECT_EQ(faults.Fired(FaultKind::BulkZero), 2u);
  EXPECT_EQ(faults.Fired(FaultKind::BulkFail), 0u);
}

}  // namespace
}  // namespace halvex
