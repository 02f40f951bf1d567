// The outcome of a workflow's most recent run.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nurlo {

struct WorkflowRunResult {
  std::string workflowId;
  std::chrono::system_clock::time_point at;
  bool succeeded = false;
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  std::string text;

  bool operator==(const WorkflowRunResult&) const = default;
};

}  // namespace nurlo
