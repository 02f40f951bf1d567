// Why a replay stops before its first call, said to whoever asked for it: a
// client's model is told the workflow_edit that mends the step, a person in
// the Flows tab what to fill in there or which file to move.
#pragma once

#include <cstdint>
#include <string>

#include "workflow/workflow_file_check.h"

namespace nurlo::WorkflowRunRefusal {

enum class Reader { client, person };

// A step lacking an argument its tool requires, hidden at recording time.
struct Hidden {
  int64_t number = 0;
  std::string tool;
  std::string argument;
};

std::string hidden(const Hidden& step, const std::string& workflowId, Reader reader);
std::string files(const WorkflowFileCheck::Refusal& refusal, const std::string& workflowId, Reader reader);

}  // namespace nurlo::WorkflowRunRefusal
