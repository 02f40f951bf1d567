// A pending capture as the app lists it: what its row shows, and no more.
// A capture may hold half a megabyte of steps, and a pile of them left by
// an older version or written by hand many times that; a summary costs the
// same whatever the capture holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workflow/workflow_document.h"

namespace nurlo {

struct WorkflowPendingSummary {
  // A name or client longer than this keeps its start (whole characters).
  static constexpr size_t kLongestText = 1024;  // bytes

  WorkflowDocument document;  // without its steps, which are counted below
  int64_t stepCount = 0;
  int64_t coordinateDependentCount = 0;
  std::optional<int64_t> resultStep;

  // The summary of a whole capture, which it may leave as it likes.
  static WorkflowPendingSummary of(WorkflowDocument capture);
};

}  // namespace nurlo
