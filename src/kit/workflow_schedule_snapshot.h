// A workflow's schedule as the dashboard shows it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "kit/workflow_schedule_kind.h"

namespace nurlo::kit {

struct WorkflowScheduleSnapshot {
  WorkflowScheduleKind kind = WorkflowScheduleKind::off;
  bool isEnabled = false;
  std::optional<std::chrono::system_clock::time_point> nextRunAt;
  std::optional<std::chrono::system_clock::time_point> lastRunAt;
  std::optional<double> customInterval;  // seconds, for custom schedules

  bool operator==(const WorkflowScheduleSnapshot&) const = default;

  // Enabled, not off, and with a next run set (whether or not it is past).
  bool isActive() const;
  // The kind's label, except that a custom schedule words its own period
  // ("Every 2 hours"), or reads "Custom" without one.
  std::string label() const;

  // The value of a workflow without a schedule.
  static const WorkflowScheduleSnapshot& off();
};

}  // namespace nurlo::kit
