// One past run of a workflow as the dashboard shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/workflow_run_trigger.h"

namespace nurlo::kit {

struct WorkflowRunSnapshot {
  std::chrono::system_clock::time_point at;  // when the run finished; also its identity
  bool succeeded = false;
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  WorkflowRunTrigger trigger = WorkflowRunTrigger::manual;
  int64_t durationMs = 0;
  std::string text;

  bool operator==(const WorkflowRunSnapshot&) const = default;
  std::chrono::system_clock::time_point id() const { return at; }
};

}  // namespace nurlo::kit
