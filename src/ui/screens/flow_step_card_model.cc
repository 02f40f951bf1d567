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

namespace {

// One argument as the summary shows it: "Hidden" when it was redacted, none
// when it is missing or blank.
std::optional<std::string> shownValue(const kit::WorkflowStepSnapshot& step, std::string_view key) {
  auto found = std::ranges::find(step.arguments, key, &kit::WorkflowArgumentSnapshot::key);
  if (found == step.arguments.end()) return std::nullopt;
  if (found->isRedacted) return "Hidden";
  std::string value = UnicodeText::trimmed(found->value);
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> summaryValue(const kit::WorkflowStepSnapshot& step) {
  static constexpr std::array<std::string_view, 9> kKeys = {"url",  "name",    "title",   "text", "query",
                                                            "path", "content", "command", "keys"};
  for (std::string_view key : kKeys)
    if (auto value = shownValue(step, key)) return value;
  // A copy, move or rename acts on two places: both are what the step does.
  auto from = shownValue(step, "from");
  auto to = shownValue(step, "to");
  if (from && to) return *from + " \u2192 " + *to;
  return from ? from : to;
}

bool canMoveUp(int64_t number) { return number >= 2; }
bool canMoveDown(int64_t number, int64_t stepCount) { return number < stepCount; }

}  // namespace nurlo::ui::FlowStepCardModel
