// One entry of a workflow's run log.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/workflow_run_trigger.h"

namespace nurlo {

struct WorkflowRunRecord {
  std::chrono::system_clock::time_point at;  // when the run ended
  bool succeeded = false;
  // The failing step of a failed run, the result step of a successful one;
  // none when the run was stopped or cancelled.
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  kit::WorkflowRunTrigger trigger = kit::WorkflowRunTrigger::manual;
  int64_t durationMs = 0;
  std::string text;

  bool operator==(const WorkflowRunRecord&) const = default;
};

}  // namespace nurlo
