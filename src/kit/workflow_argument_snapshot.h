// One argument of a workflow step's call; its identity is its key.
#pragma once

#include <string>

namespace nurlo::kit {

struct WorkflowArgumentSnapshot {
  std::string key;
  std::string value;  // for a redacted argument, its placeholder
  bool isRedacted = false;

  bool operator==(const WorkflowArgumentSnapshot&) const = default;
  const std::string& id() const { return key; }
};

}  // namespace nurlo::kit
