/*
 * Builds a complete workflow snapshot for presenter tests out of the few values a test cares
 * about, filling the rest with fixed or empty ones.
 */
#include "ui/recording_agent_service.h"

namespace nurlo::ui {

kit::WorkflowSnapshot testFlow(const std::string& id, const std::string& name,
                               std::vector<kit::WorkflowStepSnapshot> steps,
                               std::optional<std::chrono::system_clock::time_point> resultAt,
                               std::vector<kit::WorkflowRunSnapshot> runs) {
  std::optional<kit::WorkflowResultSnapshot> result;
  if (resultAt) result = kit::WorkflowResultSnapshot{*resultAt, true, std::nullopt, std::nullopt, "done"};
  // Taken before the call below, where steps is moved from: arguments have no fixed order of
  // evaluation, so size() there could read an emptied vector.
  const auto count = static_cast<int64_t>(steps.size());
  return kit::WorkflowSnapshot(id, name, std::chrono::system_clock::time_point{}, count, 0, std::move(steps),
                               std::nullopt, std::nullopt, result, kit::WorkflowScheduleSnapshot::off(),
                               std::move(runs));
}

}  // namespace nurlo::ui
