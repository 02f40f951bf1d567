// Who started a workflow run; persisted in each run record by its raw text.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo::kit {

enum class WorkflowRunTrigger { manual, scheduled, client };

std::string_view toString(WorkflowRunTrigger trigger);
std::optional<WorkflowRunTrigger> workflowRunTriggerFrom(std::string_view text);
std::string_view label(WorkflowRunTrigger trigger);

}  // namespace nurlo::kit
