#include "workflow/workflow_search.h"

#include <fmt/format.h>

#include "kit/workflow_search_ranking.h"
#include "support/unicode_text.h"
#include "workflow/workflow_step_description.h"

namespace nurlo {

std::string workflowStepHaystack(const WorkflowStep& step) {
  std::vector<std::string> texts = {step.tool, workflowStepDescription(step).plain};
  if (step.selector) {
    const ElementSelector& s = *step.selector;
    for (const auto* field : {&s.role, &s.title, &s.identifier, &s.bundleId, &s.windowTitle})
      if (*field) texts.push_back(**field);
  }
  for (const auto& [key, value] : step.arguments) texts.push_back(key + "=" + value);
  std::string joined;
  for (size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) joined += ' ';
    joined += texts[index];
  }
  return UnicodeText::lowercased(joined);
}

kit::WorkflowSearchIndex workflowSearchIndex(const WorkflowDocument& document) {
  std::vector<std::string> haystacks;
  for (const WorkflowStep& step : document.steps) haystacks.push_back(workflowStepHaystack(step));
  return kit::WorkflowSearchIndex({document.name, document.id}, haystacks);
}

std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents,
                                              const std::stop_token& stop) {
  std::vector<WorkflowSearchHit> hits;
  const kit::WorkflowSearchIndex::Query prepared(query);
  if (prepared.tokens.empty()) {
    for (const WorkflowDocument& document : documents) hits.push_back({document, {}});
    return hits;
  }
  // Each index is built once, for both of the ranking's passes.
  std::vector<kit::WorkflowSearchIndex> indexes;
  std::vector<size_t> positions;
  for (const WorkflowDocument& document : documents) {
    if (stop.stop_requested()) return hits;
    positions.push_back(indexes.size());
    indexes.push_back(workflowSearchIndex(document));
  }
  const auto indexAt = [&](size_t position) -> const kit::WorkflowSearchIndex& { return indexes[position]; };
  for (size_t position : kit::WorkflowSearchRanking::rank(positions, query, indexAt, stop)) {
    if (stop.stop_requested()) break;
    const WorkflowDocument& document = documents[position];
    WorkflowSearchHit hit{document, {}};
    // The secondary field's texts are the steps' haystacks, in order.
    const std::vector<bool> matching = indexes[position].secondary().textsMatching(prepared);
    for (size_t index = 0; index < matching.size(); ++index)
      if (matching[index]) hit.steps.push_back(static_cast<int64_t>(index + 1));
    hits.push_back(std::move(hit));
  }
  return hits;
}

std::optional<std::string> workflowSearchQueryRefusal(std::string_view query) {
  // A character may take many bytes (a flag takes eight): counted as the
  // refusal counts them, and a far longer query refused having read only
  // its beginning.
  const bool tooLong = UnicodeText::holdsMoreCharactersThan(query, kLongestQuery);
  if (!tooLong && kit::WorkflowSearchIndex::tokenize(query).size() <= kMostQueryWords) return std::nullopt;
  return fmt::format(
      "The query is too long: workflow_search takes at most {} words and {} characters. Search with a few words of "
      "the workflow's name or of what its steps do.",
      kMostQueryWords, kLongestQuery);
}

}  // namespace nurlo
