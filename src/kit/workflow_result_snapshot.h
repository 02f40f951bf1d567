// The stored result of a workflow's last run, as the dashboard shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace nurlo::kit {

struct WorkflowResultSnapshot {
  std::chrono::system_clock::time_point at;
  bool succeeded = false;
  std::optional<int64_t> stepNumber;
  std::optional<std::string> stepTool;
  std::string text;

  bool operator==(const WorkflowResultSnapshot&) const = default;
};

}  // namespace nurlo::kit
