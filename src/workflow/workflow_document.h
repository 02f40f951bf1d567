// A saved workflow: a named, ordered list of recorded tool calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "workflow/workflow_schedule.h"
#include "workflow/workflow_step.h"

namespace nurlo {

struct WorkflowDocument {
  // Documents of a later version are never used; 1 and below are.
  static constexpr int64_t kCurrentVersion = 1;

  int64_t version = kCurrentVersion;
  std::string id;
  std::string name;
  std::chrono::system_clock::time_point createdAt;
  std::vector<WorkflowStep> steps;
  std::optional<std::string> capturedFrom;  // the client an automatic capture watched
  std::optional<int64_t> resultStep;        // pinned result step, 1-based; may be out of range
  std::optional<WorkflowSchedule> schedule;

  bool operator==(const WorkflowDocument&) const = default;

  // The 1-based step whose output is the workflow's result: the pinned step
  // when it exists, else the last step that reads user content, else the
  // last step; none without steps.
  std::optional<int64_t> resultStepNumber() const;

  // The steps' tools, selectors and arguments, one line per step, for telling
  // a capture that repeats a saved workflow. Nothing is escaped.
  std::string signature() const;
};

}  // namespace nurlo
