// How a step reads to a person ("Press OK") and as a compact call
// ("press_element AXButton \"OK\" x=10"), for listings, the dashboard's step
// rows, capture names and search.
#pragma once

#include <string>

#include "workflow/workflow_step.h"

namespace nurlo {

struct WorkflowStepDescription {
  std::string plain;
  std::string call;
  bool operator==(const WorkflowStepDescription&) const = default;
};

WorkflowStepDescription workflowStepDescription(const WorkflowStep& step);

}  // namespace nurlo
