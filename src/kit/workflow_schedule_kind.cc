/*
 * Keeps each schedule kind's raw text, label and period in one table, from which all the functions
 * here answer. Lookups by kind index the table, while parsing a text searches it.
 */
#include "kit/workflow_schedule_kind.h"

namespace nurlo::kit {
namespace {

struct Row {
  WorkflowScheduleKind kind;
  std::string_view raw;
  std::string_view label;
  std::optional<double> interval;
};

// Rows must follow the enum's order. Periods are in seconds, so 604800 is 7 days of 86400; a kind
// without a fixed period holds none.
constexpr Row kRows[] = {
    {WorkflowScheduleKind::off, "off", "Not scheduled", std::nullopt},
    {WorkflowScheduleKind::once, "once", "Once", std::nullopt},
    {WorkflowScheduleKind::everyMinute, "everyMinute", "Every minute", 60},
    {WorkflowScheduleKind::everyFiveMinutes, "everyFiveMinutes", "Every 5 minutes", 300},
    {WorkflowScheduleKind::everyFifteenMinutes, "everyFifteenMinutes", "Every 15 minutes", 900},
    {WorkflowScheduleKind::hourly, "hourly", "Every hour", 3600},
    {WorkflowScheduleKind::daily, "daily", "Every day", 86400},
    {WorkflowScheduleKind::weekly, "weekly", "Every week", 604800},
    {WorkflowScheduleKind::custom, "custom", "Custom\u2026", std::nullopt},
};

// The one place that indexes by enum value; there is no bounds check, so the kind must be a
// declared one.
const Row& row(WorkflowScheduleKind kind) { return kRows[static_cast<size_t>(kind)]; }

}  // namespace

std::string_view toString(WorkflowScheduleKind kind) { return row(kind).raw; }

std::optional<WorkflowScheduleKind> workflowScheduleKindFrom(std::string_view text) {
  for (const Row& candidate : kRows)
    if (candidate.raw == text) return candidate.kind;
  return std::nullopt;
}

std::string_view label(WorkflowScheduleKind kind) { return row(kind).label; }

std::optional<double> interval(WorkflowScheduleKind kind) { return row(kind).interval; }

// Taken from the table on the first call, so the menu order is the row order and a new row appears
// without another edit.
const std::vector<WorkflowScheduleKind>& workflowScheduleKinds() {
  static const std::vector<WorkflowScheduleKind> kinds = [] {
    std::vector<WorkflowScheduleKind> all;
    for (const Row& candidate : kRows) all.push_back(candidate.kind);
    return all;
  }();
  return kinds;
}

}  // namespace nurlo::kit
