// SPDX-License-Identifier: Apache-2.0
#include "settings/blank_band.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/job_plans.h"

namespace halvex {
namespace {

constexpr size_t kRowBytes = 100;
constexpr size_t kKept = 649;
constexpr size_t kFeed = 59;

class BlankBandFixture : public ::testing::Test {
 protected:
  BlankBandFixture() {
    // 8 passes, FeatherType 0, a single-layer mode: limit 720 rows in state 1, 712 deducted.
    EXPECT_EQ(std::tie(plan_.PassCount, plan_.FeedRows, plan_.KeptRows, plan_.BandRows,
                       plan_.StepMultiplier),
              std::make_tuple(8, int32_t{kFeed}, int32_t{kKept}, 89, 36));
  }
  // The same job with another pass count (the rows stay, so only the multiplier differs).
  void UsePassCount(int32_t passes) {
    JobPlan plan = plan_;
    plan.PassCount = passes;
    plan_ = plan;
  }
  void ClearWindow() {
    for (size_t p = 0; p < kSourcePlaneCount; ++p)
      for (size_t r = 0; r < kKept + kFeed + 1; ++r)
        std::memset(buffers_.SourceRow(p, r), 0, kRowBytesMax);
  }
  // One band as the print job handles it: test, prepare the feed, and after a feed print.
  BandVerdict Band(bool ink) {
    ClearWindow();
    if (ink) buffers_.SourceRow(3, kKept + 20)[50] = 0x40;
    blank_.TestBlankBand();
    const BandVerdict verdict = blank_.BandVerdict();
    blank_.PrepareSkipFeed();
    if (verdict == BandVerdict::FeedThenPrint) blank_.SkipFeedDone();
    return verdict;
  }

  JobPlan plan_ = test::MakePlan({.RowBytes = kRowBytes, .ImageMode = 1});
  RasterBuffers buffers_{plan_};
  BlankBandCheck blank_{plan_, buffers_};
};

struct Step {
  bool Ink;
  BandVerdict Verdict;
  uint32_t BlankRows;  // after the band
};

struct ScenarioRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const ScenarioRow& r) { return os << r.Name; }
  uint8_t StartState;
  std::vector<Step> Steps;
  int32_t StepBase;  // of the last feed
  int32_t FeedStep;
};

std::vector<Step> Repeat(size_t n, uint32_t firstRows, BandVerdict verdict) {
  std::vector<Step> s;
  for (size_t i = 0; i < n; ++i)
    s.push_back({false, verdict, firstRows + static_cast<uint32_t>(i * kFeed)});
  return s;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class BlankScenarioTest : public BlankBandFixture,
                          public ::testing::WithParamInterface<ScenarioRow> {};

TEST_P(BlankScenarioTest, GivesEachBandItsVerdict) {
  blank_.Restart(GetParam().StartState);
  const auto& steps = GetParam().Steps;
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("band " + std::to_string(i));
    EXPECT_EQ(Band(steps[i].Ink), steps[i].Verdict);
    EXPECT_EQ(blank_.BlankRows(), steps[i].BlankRows);
  }
  EXPECT_EQ(blank_.Feed().StepBase, GetParam().StepBase);
  EXPECT_EQ(blank_.Feed().FeedStep, GetParam().FeedStep);
}

using V = BandVerdict;

INSTANTIATE_TEST_SUITE_P(
    Table, BlankScenarioTest,
    ::testing::Values(
        ScenarioRow{"FirstStretchSkippedWhole", 0,
                    Then(Repeat(3, 59, V::SkipBand), {{true, V::FeedThenPrint, 0}}), 177, 12744},
        ScenarioRow{
            "OneBlankBandWhileInStateZero",
            0,
            {{true, V::PrintBand, 0}, {false, V::SkipBand, 59}, {true, V::FeedThenPrint, 0}},
            59,
            59 * 72},
        ScenarioRow{"LaterStretchPrintedFor720RowsFirst", 1,
                    Then(Then(Repeat(12, 59, V::PrintBand), {{false, V::SkipBand, 767}}),
                         {{true, V::FeedThenPrint, 0}}),
                    55, 3960},
        ScenarioRow{"LaterStretchOf708RowsIsPrinted", 1,
                    Then(Repeat(12, 59, V::PrintBand), {{true, V::PrintBand, 0}}), 0, 0},
        // A file that ends inside a skipped stretch leaves SkipBand: no tail bands follow.
        ScenarioRow{"EndsSkipping", 0, Repeat(2, 59, V::SkipBand), 0, 0}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(BlankBandFixture, AfterTheFirstFeedTheStateStaysOne) {
  Band(false);
  Band(true);
  EXPECT_EQ(blank_.BlankSkipState(), 1);
  EXPECT_EQ(blank_.BlankRows(), 0u);
  EXPECT_EQ(blank_.Feed().StepMultiplier, 72);
  EXPECT_EQ(plan_.StepMultiplier, 36) << "the job's own base multiplier stays";
  Band(true);
  EXPECT_EQ(blank_.BlankSkipState(), 1);
}

struct InkRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const InkRow& r) { return os << r.Name; }
  size_t Plane;
  size_t Row;
  size_t Byte;
  bool Ink;
};

class InkPlaceTest : public BlankBandFixture, public ::testing::WithParamInterface<InkRow> {};

TEST_P(InkPlaceTest, OnlyTheNewRowsUpToRowBytesCount) {
  ClearWindow();
  buffers_.SourceRow(GetParam().Plane, GetParam().Row)[GetParam().Byte] = 0x01;
  blank_.TestBlankBand();
  EXPECT_EQ(blank_.BandVerdict(), GetParam().Ink ? V::PrintBand : V::SkipBand);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InkPlaceTest,
    ::testing::Values(
        // Every plane counts, whatever the mode (KCMY here) prints.
        InkRow{"VarnishPlane", 0, kKept + 5, 0, true}, InkRow{"WhitePlane", 1, kKept, 0, true},
        InkRow{"LastNewRowLastByte", 5, kKept + kFeed - 1, kRowBytes - 1, true},
        InkRow{"PastRowBytes", 2, kKept + 5, kRowBytes, false},
        InkRow{"KeptRowsOnly", 2, kKept - 1, 0, false},
        InkRow{"PastTheWindow", 2, kKept + kFeed, 0, false}),
    [](const auto& p) { return std::string(p.param.Name); });

struct MultiplierRow {
  const char* Name;
  friend std::ostream& operator<<(std::ostream& os, const MultiplierRow& r) { return os << r.Name; }
  int32_t Passes;
  int32_t Multiplier;
};

class SkipMultiplierTest : public BlankBandFixture,
                           public ::testing::WithParamInterface<MultiplierRow> {};

TEST_P(SkipMultiplierTest, DependsOnThePassCount) {
  UsePassCount(GetParam().Passes);
  ASSERT_EQ(plan_.StepMultiplier, 36);  // as the base step leaves it at the job's start
  blank_.Restart(0, 100, V::FeedThenPrint);
  blank_.PrepareSkipFeed();
  EXPECT_EQ(blank_.Feed().StepMultiplier, GetParam().Multiplier);
  EXPECT_EQ(blank_.Feed().FeedStep, 100 * GetParam().Multiplier);
}

INSTANTIATE_TEST_SUITE_P(Table, SkipMultiplierTest,
                         ::testing::Values(MultiplierRow{"Pass4", 4, 144},
                                           MultiplierRow{"Pass8", 8, 72},
                                           MultiplierRow{"Pass10KeepsIt", 10, 36},
                                           MultiplierRow{"Pass16", 16, 36}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(BlankBandFixture, PrepareSkipFeedDoesNothingWithoutAFeed) {
  for (V verdict : {V::PrintBand, V::SkipBand}) {
    blank_.Restart(0, 300, verdict);
    blank_.PrepareSkipFeed();
    EXPECT_EQ(blank_.Feed(), SkipFeed{}) << "no feed step worked out";
    EXPECT_EQ(blank_.BlankRows(), 300u);
    EXPECT_EQ(blank_.BlankSkipState(), 0);
  }
}

}  // namespace
}  // namespace halvex
