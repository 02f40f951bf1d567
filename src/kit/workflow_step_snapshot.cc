/*
 * Tests one step against a typed query, with the blank and number checks first so that they cost
 * no index.
 */
#include "kit/workflow_step_snapshot.h"

#include "kit/workflow_search_index.h"
#include "support/unicode_text.h"

namespace nurlo::kit {

bool WorkflowStepSnapshot::matches(std::string_view query) const {
  const std::string trimmed = UnicodeText::trimmed(query);
  // For step 2, "12" fails here but may still match a text below.
  if (trimmed.empty() || trimmed == std::to_string(number)) return true;
  std::vector<std::string> texts = {plainLanguage, call};
  for (const WorkflowArgumentSnapshot& argument : arguments) {
    texts.push_back(argument.key);
    texts.push_back(argument.value);
  }
  return WorkflowSearchIndex(texts, {}).score(trimmed, false).has_value();
}

}  // namespace nurlo::kit
