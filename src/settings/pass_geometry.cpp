// SPDX-License-Identifier: Apache-2.0
#include "settings/pass_geometry.h"

#include <array>

namespace halvex {

namespace {

// One row of the geometry tables, in rows; SetPassGeometry copies it field by field into the job
// plan, so the initializers below depend on this field order.
struct GeometryRow {
  int32_t BandRows;
  int32_t SplitRow;  // two-layer rows only
  int32_t FeedRows;
  int32_t KeptRows;
  int32_t MaskRows;
};

// [pass index][FeatherType]. The values are constants of the machine, not derived at run time.
constexpr GeometryRow kSingleLayer[4][3] = {
    {{179, 0, 143, 572, 36}, {179, 0, 119, 595, 60}, {177, 0, 101, 606, 76}},
    {{89, 0, 59, 649, 30}, {88, 0, 71, 639, 17}, {89, 0, 65, 650, 24}},
    {{180, 0, 163, 1630, 17}, {179, 0, 149, 1639, 30}, {179, 0, 137, 1644, 42}},
    {{180, 0, 169, 2704, 12}, {179, 0, 159, 2703, 21}, {180, 0, 151, 2718, 30}},
};
constexpr GeometryRow kTwoLayer[4][3] = {
    {{178, 88, 71, 639, 19}, {178, 88, 59, 649, 31}, {179, 89, 51, 663, 39}},
    {{89, 44, 29, 667, 15}, {178, 88, 71, 1349, 19}, {179, 89, 65, 1365, 25}},
    {{178, 89, 81, 1701, 8}, {180, 90, 75, 1725, 15}, {179, 89, 69, 1725, 21}},
    {{177, 88, 83, 2739, 6}, {178, 89, 79, 2765, 11}, {179, 90, 75, 2775, 15}},
};

// [pass index][layer group]
constexpr uint8_t kTailBands[4][2] = {{5, 10}, {9, 18}, {11, 22}, {17, 34}};

// [layer group][pass index][FeatherType]
constexpr int32_t kBaseStep[2][4][3] = {
    {{487, 395, 351}, {231, 201, 195}, {167, 153, 145}, {71, 72, 57}},
    {{219, 179, 123}, {89, 77, 45}, {54, 15, 15}, {36, 10, 0}},
};

// Must be 0 or 1, because the result directly indexes the two-entry dimensions of kTailBands and
// kBaseStep and picks between neighbouring feed steps.
int LayerGroup(const JobPlan& job) {
  return job.Mode.LayerGroup;
}

// The value is unsigned, so the upper bound is the only one to test.
std::optional<int> FeatherIndex(uint8_t featherType) {
  if (featherType > 2) return std::nullopt;
  return featherType;
}

}  // namespace

// Maps a pass count to its row in the tables above. Any other count gives no value, and the
// setters then leave the table-driven fields as they were.
std::optional<int> PassIndex(int32_t passCount) {
  switch (passCount) {
    case 4:
      return 0;
    case 8:
      return 1;
    case 10:
      return 2;
    case 16:
      return 3;
    default:
      return std::nullopt;
  }
}

// Multiplies as unsigned because signed overflow is undefined; the result wraps modulo 2^32, so
// 65536 x 32768 comes back as -2147483648.
int32_t WrappingProduct(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Keeps references to both arguments, so the plan and the step table must outlive this object.
PassGeometry::PassGeometry(JobPlan& plan, const StepTable& steps) : job_(plan), steps_(steps) {}

void PassGeometry::SetPassGeometry() {
  const auto pass = PassIndex(job_.PassCount);
  const auto feather = FeatherIndex(job_.FeatherType);
  if (!pass || !feather) return;
  const bool single = LayerGroup(job_) == 0;
  const GeometryRow& row = single ? kSingleLayer[*pass][*feather] : kTwoLayer[*pass][*feather];
  job_.BandRows = row.BandRows;
  job_.FeedRows = row.FeedRows;
  job_.KeptRows = row.KeptRows;
  job_.MaskRows = row.MaskRows;
  // A single-layer job keeps the SplitRow it already had; the 0 in its table row is never copied.
  if (!single) job_.SplitRow = row.SplitRow;
}

// Does not depend on FeatherType: 10 passes in layer group 1 give 22 even when the feather type
// has no table row.
void PassGeometry::SetTailBandCount() {
  const auto pass = PassIndex(job_.PassCount);
  if (!pass) return;
  job_.TailBandCount = kTailBands[*pass][LayerGroup(job_)];
}

void PassGeometry::SetBaseFeedStep() {
  const auto pass = PassIndex(job_.PassCount);
  const auto feather = FeatherIndex(job_.FeatherType);
  if (pass && feather) job_.StepBase = kBaseStep[LayerGroup(job_)][*pass][*feather];
  // Done without a table row too, with the StepBase left from before.
  job_.StepMultiplier = kBaseStepMultiplier;
}

int32_t PassGeometry::BaseFeedStep() const {
  return WrappingProduct(job_.StepBase, job_.StepMultiplier);
}

std::optional<int32_t> PassGeometry::TableFeedStep() const {
  const auto pass = PassIndex(job_.PassCount);
  const auto feather = FeatherIndex(job_.FeatherType);
  if (!pass || !feather) return std::nullopt;
  // Steps run by pass index, then feather type, then layer group: 8 passes, feather 2, group 1 is
  // 6 + 4 + 1 = entry 11, and the last entry used is 23.
  return steps_.Steps[static_cast<size_t>(6 * *pass + 2 * *feather + LayerGroup(job_))];
}

}  // namespace halvex

namespace halvex {

// Checks the same entry TableFeedStep returns, so the two index formulas must stay alike. No value
// can also mean that the job has no table entry.
std::optional<std::string> PassGeometry::TableFeedStepProblem() const {
  const auto pass = PassIndex(job_.PassCount);
  const auto feather = FeatherIndex(job_.FeatherType);
  if (!pass || !feather) return std::nullopt;
  return ZeroFeedStepProblem(steps_,
                             static_cast<size_t>(6 * *pass + 2 * *feather + LayerGroup(job_)));
}

// Overwrites the caller's plan through the reference. The header and operator values go in first,
// since the setters look up their rows from the plan's own fields.
void PassGeometry::PlanJob(const JobPlan& header, const OperatorValues& values) {
  job_ = header;
  job_.TakeOperatorValues(values);
  SetPassGeometry();
  SetTailBandCount();
  SetBaseFeedStep();
}

JobPlan PlanPrintJob(const JobPlan& header, const OperatorValues& values, const StepTable& steps) {
  JobPlan plan;
  PassGeometry(plan, steps).PlanJob(header, values);
  return plan;
}

}  // namespace halvex
