// Workflow search over saved documents: ranked hits, each with the numbers
// of the steps that match the query on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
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
// step numbers. A stop is heard between one document and the next: the
// documents searched before it are the hits. The cost is the query's words
// times the documents' text, so a client's query is first bounded.
std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents,
                                              const std::stop_token& stop = {});

// A query is a few words of a name or a step; these bound what one costs.
inline constexpr std::size_t kMostQueryWords = 32;
inline constexpr std::size_t kLongestQuery = 1000;  // characters

// Why workflow_search refuses the query, saying what to search with
// instead; none when it is within the bounds.
std::optional<std::string> workflowSearchQueryRefusal(std::string_view query);

}  // namespace nurlo
