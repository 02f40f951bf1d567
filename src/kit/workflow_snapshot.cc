#include "kit/workflow_snapshot.h"

namespace nurlo::kit {
namespace {

// Name and id first; then each step's sentence, call and arguments, up to
// what a list may index of them at each change. Results, runs, the schedule
// and the capturing client are not searched.
WorkflowSearchIndex buildIndex(const std::string& name, const std::string& id,
                               const std::vector<WorkflowStepSnapshot>& steps) {
  std::vector<std::string> secondary;
  for (const WorkflowStepSnapshot& step : steps) {
    secondary.push_back(step.plainLanguage);
    secondary.push_back(step.call);
    for (const WorkflowArgumentSnapshot& argument : step.arguments) {
      secondary.push_back(argument.key);
      secondary.push_back(argument.value);
    }
  }
  return WorkflowSearchIndex({name, id}, secondary, WorkflowSearchIndex::Field::kIndexedFieldBytes);
}

}  // namespace

WorkflowSnapshot::WorkflowSnapshot(std::string id, std::string name, std::chrono::system_clock::time_point createdAt,
                                   int64_t stepCount, int64_t coordinateDependentCount,
                                   std::vector<WorkflowStepSnapshot> steps, std::optional<std::string> capturedFrom,
                                   std::optional<int64_t> resultStep, std::optional<WorkflowResultSnapshot> lastResult,
                                   WorkflowScheduleSnapshot schedule, std::vector<WorkflowRunSnapshot> runs)
    : id_(std::move(id)),
      name_(std::move(name)),
      createdAt_(createdAt),
      stepCount_(stepCount),
      coordinateDependentCount_(coordinateDependentCount),
      steps_(std::move(steps)),
      capturedFrom_(std::move(capturedFrom)),
      resultStep_(resultStep),
      lastResult_(std::move(lastResult)),
      schedule_(std::move(schedule)),
      runs_(std::move(runs)),
      searchIndex_(buildIndex(name_, id_, steps_)) {}

bool WorkflowSnapshot::matches(std::string_view query) const { return searchIndex_.score(query, false).has_value(); }

}  // namespace nurlo::kit
