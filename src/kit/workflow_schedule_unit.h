// The units a custom schedule period is worded in ("Every 90 minutes").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class WorkflowScheduleUnit { minutes, hours, days, weeks };

std::string_view toString(WorkflowScheduleUnit unit);
std::optional<WorkflowScheduleUnit> workflowScheduleUnitFrom(std::string_view text);

double seconds(WorkflowScheduleUnit unit);
// The plural raw text for every count but exactly 1 ("weeks", "week").
std::string label(WorkflowScheduleUnit unit, int64_t count);

// minutes, hours, days, weeks.
const std::vector<WorkflowScheduleUnit>& workflowScheduleUnits();

struct WorkflowSchedulePeriod {
  int64_t count = 1;
  WorkflowScheduleUnit unit = WorkflowScheduleUnit::minutes;
  bool operator==(const WorkflowSchedulePeriod&) const = default;
};

// The largest unit that divides the period into a whole number, else whole
// minutes (at least one). A period no count can hold (not finite, or beyond
// a signed 64-bit count) reads as one minute.
WorkflowSchedulePeriod bestSchedulePeriod(double seconds);

}  // namespace nurlo::kit
