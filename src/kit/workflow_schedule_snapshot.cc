/*
 * Works out whether a schedule is active and how it is worded.
 */
#include "kit/workflow_schedule_snapshot.h"

#include "kit/workflow_schedule_unit.h"

namespace nurlo::kit {

bool WorkflowScheduleSnapshot::isActive() const {
  return isEnabled && kind != WorkflowScheduleKind::off && nextRunAt.has_value();
}

std::string WorkflowScheduleSnapshot::label() const {
  // The kit:: qualifier is needed because this member hides the free label functions.
  if (kind != WorkflowScheduleKind::custom) return std::string(kit::label(kind));
  if (!customInterval) return "Custom";
  // For example, 7200 seconds becomes 2 hours and reads "Every 2 hours".
  WorkflowSchedulePeriod period = bestSchedulePeriod(*customInterval);
  return "Every " + std::to_string(period.count) + " " + kit::label(period.unit, period.count);
}

const WorkflowScheduleSnapshot& WorkflowScheduleSnapshot::off() {
  static const WorkflowScheduleSnapshot value{};
  return value;
}

}  // namespace nurlo::kit
