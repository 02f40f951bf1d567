/*
 * Names the schedule units and picks the one that best words a period in seconds.
 */
#include "kit/workflow_schedule_unit.h"

#include <cmath>

namespace nurlo::kit {
namespace {

struct Row {
  WorkflowScheduleUnit unit;
  std::string_view raw;
  double seconds;
};

// Rows follow the enum for indexing and also run from smallest to largest, which
// bestSchedulePeriod relies on when it walks them backwards.
constexpr Row kRows[] = {
    {WorkflowScheduleUnit::minutes, "minutes", 60},
    {WorkflowScheduleUnit::hours, "hours", 3600},
    {WorkflowScheduleUnit::days, "days", 86400},
    {WorkflowScheduleUnit::weeks, "weeks", 604800},
};

// Below 2^63, so every count we return converts without overflow.
constexpr double kLargestCount = 9223372036854774784.0;

}  // namespace

std::string_view toString(WorkflowScheduleUnit unit) { return kRows[static_cast<size_t>(unit)].raw; }

std::optional<WorkflowScheduleUnit> workflowScheduleUnitFrom(std::string_view text) {
  for (const Row& row : kRows)
    if (row.raw == text) return row.unit;
  return std::nullopt;
}

double seconds(WorkflowScheduleUnit unit) { return kRows[static_cast<size_t>(unit)].seconds; }

std::string label(WorkflowScheduleUnit unit, int64_t count) {
  std::string_view raw = toString(unit);
  // Drops the final "s", so every raw text must be a plural formed that way.
  if (count == 1) raw.remove_suffix(1);
  return std::string(raw);
}

const std::vector<WorkflowScheduleUnit>& workflowScheduleUnits() {
  static const std::vector<WorkflowScheduleUnit> units = {WorkflowScheduleUnit::minutes, WorkflowScheduleUnit::hours,
                                                          WorkflowScheduleUnit::days, WorkflowScheduleUnit::weeks};
  return units;
}

WorkflowSchedulePeriod bestSchedulePeriod(double period) {
  if (!std::isfinite(period)) return {};
  // Tries weeks first. 5400 seconds is 1.5 hours, not whole, so it falls through to 90 minutes.
  for (auto row = std::rbegin(kRows); row != std::rend(kRows); ++row) {
    const double count = period / row->seconds;
    if (count >= 1 && count == std::round(count) && count <= kLargestCount)
      return {static_cast<int64_t>(count), row->unit};
  }
  // Reached when no unit fits exactly: 100 seconds is about 1.67 minutes and becomes 2.
  const double minutes = std::round(period / 60);  // halves away from zero
  // Zero, negative and very short periods end here with the default of one minute: 20 seconds
  // rounds to 0. The upper limit keeps the cast below within range.
  if (!(minutes >= 1) || minutes > kLargestCount) return {};
  return {static_cast<int64_t>(minutes), WorkflowScheduleUnit::minutes};
}

}  // namespace nurlo::kit
