// One step of a workflow as the dashboard shows it; its identity is its
// number, counted from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/workflow_argument_snapshot.h"

namespace nurlo::kit {

struct WorkflowStepSnapshot {
  int64_t number = 0;
  std::string plainLanguage;
  std::string call;
  bool isCoordinateDependent = false;
  std::vector<WorkflowArgumentSnapshot> arguments;

  bool operator==(const WorkflowStepSnapshot&) const = default;
  int64_t id() const { return number; }

  // A blank query, the step's own number ("2", not "02"), or a query that
  // scores against the step's texts without partial matches. Builds its
  // index on every call and keeps none.
  bool matches(std::string_view query) const;
};

}  // namespace nurlo::kit
