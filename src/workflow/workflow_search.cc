#include "workflow/workflow_search.h"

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

std::vector<WorkflowSearchHit> workflowSearch(std::string_view query, const std::vector<WorkflowDocument>& documents) {
  std::vector<WorkflowSearchHit> hits;
  if (kit::WorkflowSearchIndex::tokenize(query).empty()) {
    for (const WorkflowDocument& document : documents) hits.push_back({document, {}});
    return hits;
  }
  for (const WorkflowDocument& document : kit::WorkflowSearchRanking::rank(
           documents, query, [](const WorkflowDocument& d) { return workflowSearchIndex(d); })) {
    WorkflowSearchHit hit{document, {}};
    for (size_t index = 0; index < document.steps.size(); ++index) {
      kit::WorkflowSearchIndex stepIndex({workflowStepHaystack(document.steps[index])}, {});
      if (stepIndex.score(query, true)) hit.steps.push_back(static_cast<int64_t>(index + 1));
    }
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace nurlo
