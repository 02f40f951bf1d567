// A workflow's schedule as its document stores it.
#pragma once

#include <chrono>
#include <optional>

#include "kit/workflow_schedule_kind.h"

namespace nurlo {

struct WorkflowSchedule {
  kit::WorkflowScheduleKind kind = kit::WorkflowScheduleKind::off;
  bool isEnabled = false;
  std::optional<std::chrono::system_clock::time_point> nextRunAt;
  std::optional<std::chrono::system_clock::time_point> lastRunAt;
  std::optional<double> customInterval;  // seconds, for custom schedules

  bool operator==(const WorkflowSchedule&) const = default;
};

}  // namespace nurlo
