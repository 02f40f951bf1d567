#include "ui/screens/flow_step_card_model.h"

#include <algorithm>
#include <array>

#include "support/unicode_text.h"

namespace nurlo::ui::FlowStepCardModel {

std::vector<kit::WorkflowArgumentSnapshot> editorArguments(const kit::WorkflowStepSnapshot& step) {
  static constexpr std::array<std::string_view, 6> kHidden = {"windowId",   "elementId", "bundleId",
                                                              "identifier", "role",      "titleMatch"};
  std::vector<kit::WorkflowArgumentSnapshot> shown;
  for (const auto& argument : step.arguments)
    if (!argument.key.starts_with("AX") && std::ranges::find(kHidden, argument.key) == kHidden.end())
      shown.push_back(argument);
  return shown;
}

std::optional<std::string> summaryValue(const kit::WorkflowStepSnapshot& step) {
  static constexpr std::array<std::string_view, 9> kKeys = {"url",  "name",    "title",   "text", "query",
                                                            "path", "content", "command", "keys"};
  for (std::string_view key : kKeys) {
    auto found = std::ranges::find(step.arguments, key, &kit::WorkflowArgumentSnapshot::key);
    if (found == step.arguments.end()) continue;
    if (found->isRedacted) return "Hidden";
    std::string value = UnicodeText::trimmed(found->value);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

bool canMoveUp(int64_t number) { return number >= 2; }
bool canMoveDown(int64_t number, int64_t stepCount) { return number < stepCount; }

}  // namespace nurlo::ui::FlowStepCardModel
