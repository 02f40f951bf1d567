/*
 * Maps each run trigger to the raw text used for storage and the label used for display, both held
 * in one table.
 */
#include "kit/workflow_run_trigger.h"

namespace nurlo::kit {
namespace {

struct Row {
  WorkflowRunTrigger trigger;
  std::string_view raw;
  std::string_view label;
};

// Rows follow the enum's order because lookups by trigger index straight into them. Changing a raw
// text would leave stored records that use it unrecognised.
constexpr Row kRows[] = {
    {WorkflowRunTrigger::manual, "manual", "Run"},
    {WorkflowRunTrigger::scheduled, "scheduled", "Scheduled"},
    {WorkflowRunTrigger::client, "client", "From a client"},
};

}  // namespace

std::string_view toString(WorkflowRunTrigger trigger) { return kRows[static_cast<size_t>(trigger)].raw; }

std::optional<WorkflowRunTrigger> workflowRunTriggerFrom(std::string_view text) {
  for (const Row& row : kRows)
    if (row.raw == text) return row.trigger;
  return std::nullopt;
}

std::string_view label(WorkflowRunTrigger trigger) { return kRows[static_cast<size_t>(trigger)].label; }

}  // namespace nurlo::kit
