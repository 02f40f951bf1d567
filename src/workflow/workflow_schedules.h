// Setting a saved workflow's schedule, and finding the workflows that are due.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/workflow_schedule_kind.h"
#include "workflow/workflow_document.h"

namespace nurlo {

class WorkflowStore;

namespace WorkflowSchedules {

using TimePoint = std::chrono::system_clock::time_point;

// The first run is never sooner than this after the schedule is set.
inline constexpr std::chrono::seconds kEarliestStart{5};
// A once schedule set without a start runs this long after.
inline constexpr std::chrono::seconds kOnceDelay{60};
// A custom period is kept within a minute and a year.
inline constexpr double kShortestPeriod = 60;
inline constexpr double kLongestPeriod = 31'536'000;

// Replaces the workflow's schedule (keeping its last run time) under the
// store's lock. Replies "\"<name>\" runs every 5 minutes, next at 5 Mar
// 10:05." or "\"<name>\" is no longer scheduled."; a load error or a failed
// save is the reply instead.
std::string setSchedule(WorkflowStore& store, const std::string& reference, kit::WorkflowScheduleKind kind,
                        std::optional<TimePoint> startAt, std::optional<double> every,
                        TimePoint now = std::chrono::system_clock::now());

// The saved workflows, in the store's list order, whose enabled schedule
// has a next time at or before `now` and a way to run (once, or an interval),
// as their summaries hold them: a run reads the workflow afresh by its id.
std::vector<WorkflowDocument> due(WorkflowStore& store, TimePoint now);

// Whether this schedule alone makes its workflow due at `now`.
bool isDue(const WorkflowSchedule& schedule, TimePoint now);

}  // namespace WorkflowSchedules
}  // namespace nurlo
