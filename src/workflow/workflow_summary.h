// A workflow as a list shows it: its row, and no more. A recording may hold
// six megabytes of steps, and files left by an older version or written by
// hand many times that; a summary costs a bounded few kilobytes whatever
// the file holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workflow/workflow_document.h"

namespace nurlo {

struct WorkflowSummary {
  // A name or client longer than this keeps its start (whole characters).
  static constexpr size_t kLongestText = 1024;  // bytes
  // What a summary keeps of its steps, when it keeps them: each value and
  // selector field up to kLongestStepText (an argument whose name is longer
  // is left out), the first steps up to kKeptStepBytes of such texts in all.
  static constexpr size_t kLongestStepText = 256;     // bytes
  static constexpr size_t kKeptStepBytes = 16 * 1024;  // bytes

  // Without its steps, or with their start only (keepSteps); counted below.
  WorkflowDocument document;
  int64_t stepCount = 0;
  int64_t coordinateDependentCount = 0;
  std::optional<int64_t> resultStep;

  // The summary of a whole document, which it may leave as it likes.
  static WorkflowSummary of(WorkflowDocument document, bool keepSteps = false);
};

}  // namespace nurlo
