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

  // Seconds between runs: the kind's period, or for custom schedules the
  // stored interval when it is at least a minute; none otherwise (off, once,
  // and a custom schedule without a usable interval).
  std::optional<double> interval() const;

  // The schedule after a run in the pass at `now`: without an interval it is
  // used up (disabled, no next time); otherwise the next time is the first
  // step of the interval grid through the old next time that lies after
  // `now`, so missed runs are caught up by one run, not repeated.
  WorkflowSchedule advanced(std::chrono::system_clock::time_point now) const;
};

}  // namespace nurlo
