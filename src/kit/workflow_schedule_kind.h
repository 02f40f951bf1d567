// When a saved workflow runs by itself: the nine kinds of the schedule menu,
// persisted in a workflow document by their raw text.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class WorkflowScheduleKind {
  off,
  once,
  everyMinute,
  everyFiveMinutes,
  everyFifteenMinutes,
  hourly,
  daily,
  weekly,
  custom,
};

// The raw text, the case name.
std::string_view toString(WorkflowScheduleKind kind);
// Exact, case-sensitive; any other text gives none.
std::optional<WorkflowScheduleKind> workflowScheduleKindFrom(std::string_view text);

std::string_view label(WorkflowScheduleKind kind);
// The period in seconds; none for off, once and custom (whose period is the
// schedule's own).
std::optional<double> interval(WorkflowScheduleKind kind);

// All nine kinds in menu order.
const std::vector<WorkflowScheduleKind>& workflowScheduleKinds();

}  // namespace nurlo::kit
