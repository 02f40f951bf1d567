// Workflow search over saved documents: ranked hits, each with the numbers
// of the steps that match the query on their own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kit/workflow_search_index.h"
#include "workflow/workflow_document.h"

namespace nurlo {

struct WorkflowSearchHit {
  WorkflowDocument document;
  std::vector<int64_t> steps;  // 1-based, ascending
  bool operator==(const WorkflowSearchHit&) const = default;
};

// The step's tool, sentence, selector fields and every argument as
// key=value, lower-cased.
std::string workflowStepHaystack(const WorkflowStep& step);

// Name and id first; one haystack per step after them.
kit::WorkflowSearchIndex workflowSearchIndex(const WorkflowDocument& document);

// A query without words finds every document, in the given order, with no
// step numbers.
std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents);

}  // namespace nurlo
