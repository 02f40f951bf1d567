// One workflow as the dashboard shows it, saved or still pending. Its search
// index is built once, here, so that filtering a list by a typed query costs
// one scoring per workflow.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/workflow_result_snapshot.h"
#include "kit/workflow_run_snapshot.h"
#include "kit/workflow_schedule_snapshot.h"
#include "kit/workflow_search_index.h"
#include "kit/workflow_step_snapshot.h"

namespace nurlo::kit {

class WorkflowSnapshot {
 public:
  // The counts are stored as given, not recounted from the steps.
  WorkflowSnapshot(std::string id, std::string name, std::chrono::system_clock::time_point createdAt, int64_t stepCount,
                   int64_t coordinateDependentCount, std::vector<WorkflowStepSnapshot> steps,
                   std::optional<std::string> capturedFrom, std::optional<int64_t> resultStep,
                   std::optional<WorkflowResultSnapshot> lastResult, WorkflowScheduleSnapshot schedule,
                   std::vector<WorkflowRunSnapshot> runs);

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  std::chrono::system_clock::time_point createdAt() const { return createdAt_; }
  int64_t stepCount() const { return stepCount_; }
  int64_t coordinateDependentCount() const { return coordinateDependentCount_; }
  const std::vector<WorkflowStepSnapshot>& steps() const { return steps_; }
  const std::optional<std::string>& capturedFrom() const { return capturedFrom_; }
  const std::optional<int64_t>& resultStep() const { return resultStep_; }
  const std::optional<WorkflowResultSnapshot>& lastResult() const { return lastResult_; }
  const WorkflowScheduleSnapshot& schedule() const { return schedule_; }
  const std::vector<WorkflowRunSnapshot>& runs() const { return runs_; }
  const WorkflowSearchIndex& searchIndex() const { return searchIndex_; }

  // Every word of the query matches the name, id or step texts; a blank
  // query matches every workflow.
  bool matches(std::string_view query) const;

  // Memberwise; the index follows from the other fields and so never
  // decides on its own.
  bool operator==(const WorkflowSnapshot&) const = default;

 private:
  std::string id_;
  std::string name_;
  std::chrono::system_clock::time_point createdAt_;
  int64_t stepCount_;
  int64_t coordinateDependentCount_;
  std::vector<WorkflowStepSnapshot> steps_;
  std::optional<std::string> capturedFrom_;
  std::optional<int64_t> resultStep_;
  std::optional<WorkflowResultSnapshot> lastResult_;
  WorkflowScheduleSnapshot schedule_;
  std::vector<WorkflowRunSnapshot> runs_;
  WorkflowSearchIndex searchIndex_;
};

}  // namespace nurlo::kit
