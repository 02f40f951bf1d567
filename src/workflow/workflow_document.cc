#include "workflow/workflow_document.h"

#include "security/tool_profiles.h"

namespace nurlo {

std::optional<int64_t> WorkflowDocument::resultStepNumber() const {
  if (steps.empty()) return std::nullopt;
  const auto count = static_cast<int64_t>(steps.size());
  if (resultStep && *resultStep >= 1 && *resultStep <= count) return resultStep;
  const auto& profiles = ToolProfiles::all();
  for (int64_t number = count; number >= 1; --number) {
    auto row = profiles.find(steps[static_cast<size_t>(number - 1)].tool);
    if (row != profiles.end() && row->second.readsUserContent) return number;
  }
  return count;
}

std::string WorkflowDocument::signature() const {
  std::string text;
  for (size_t index = 0; index < steps.size(); ++index) {
    const WorkflowStep& step = steps[index];
    if (index > 0) text += '\n';
    text += step.tool;
    text += '#';
    if (step.selector) {
      const ElementSelector& s = *step.selector;
      for (const auto* field : {&s.role, &s.title, &s.identifier, &s.bundleId, &s.windowTitle}) {
        if (field != &s.role) text += '|';
        text += field->value_or("");
      }
    }
    text += '#';
    bool first = true;
    for (const auto& [key, value] : step.arguments) {
      if (!first) text += ',';
      first = false;
      text += key;
      text += '=';
      text += value;
    }
  }
  return text;
}

}  // namespace nurlo
