/*
 * Edits a workflow's steps in place and derives its result step and its signature from them. Each
 * edit first turns the 1-based step number into an array position through offset(), which refuses
 * a bad one, and makes its other checks before it writes, so a refusal leaves the document as it
 * was. What comes back on success is the text of the reply.
 */
#include "workflow/workflow_document.h"

#include "security/tool_profiles.h"
#include "support/number_text.h"

namespace nurlo {
namespace {

constexpr const char* kRedactedMark = "[redacted";

// The array position of a step number.
std::expected<size_t, WorkflowEditError> offset(const std::vector<WorkflowStep>& steps, int64_t number) {
  // Asked first, so that an empty workflow gets its own error and not a range of 0 steps. With 3
  // steps, 3 gives position 2, while 0 and 4 are refused.
  if (steps.empty()) return std::unexpected(WorkflowEditError{WorkflowEditError::EmptyWorkflow{}});
  const auto count = static_cast<int64_t>(steps.size());
  if (number < 1 || number > count) {
    return std::unexpected(WorkflowEditError{WorkflowEditError::NoSuchStep{number, count}});
  }
  return static_cast<size_t>(number - 1);
}

std::string orNone(const std::optional<std::string>& text) { return text.value_or("none"); }

}  // namespace

std::optional<int64_t> WorkflowDocument::resultStepNumber() const {
  if (steps.empty()) return std::nullopt;
  const auto count = static_cast<int64_t>(steps.size());
  // A pin outside the steps is passed over, not an error: 5 pinned among 3 steps falls through to
  // the search below.
  if (resultStep && *resultStep >= 1 && *resultStep <= count) return resultStep;
  const auto& profiles = ToolProfiles::all();
  for (int64_t number = count; number >= 1; --number) {
    // A tool without a profile counts as one that does not read user content.
    auto row = profiles.find(steps[static_cast<size_t>(number - 1)].tool);
    if (row != profiles.end() && row->second.readsUserContent) return number;
  }
  return count;
}

std::string WorkflowDocument::signature() const {
  std::string text;
  for (size_t index = 0; index < steps.size(); ++index) {
    if (index > 0) text += '\n';
    appendSignatureLine(text, steps[index]);
  }
  return text;
}

// A step with tool "click", role "button", title "OK" and argument x=1 gives
// "click#button|OK|||#x=1". Unset fields keep their bars, so a value stays in its place; a step
// with neither selector nor arguments ends in "##". Timeout, waitFor and expect are left out, so
// steps that differ only there give the same line.
void WorkflowDocument::appendSignatureLine(std::string& text, const WorkflowStep& step) {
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

std::expected<std::vector<std::string>, WorkflowEditError> WorkflowDocument::update(
    int64_t step, const std::optional<std::string>& key, const std::optional<std::string>& value,
    std::optional<double> timeout, const std::optional<std::string>& waitFor, const std::optional<std::string>& expect) {
  auto index = offset(steps, step);
  if (!index) return std::unexpected(index.error());
  // An empty key counts as none. A key without a value is refused even when a timeout or condition
  // comes with it, but an empty value is accepted and stored.
  const bool hasKey = key && !key->empty();
  if (hasKey && !value) return std::unexpected(WorkflowEditError{WorkflowEditError::NothingToChange{}});
  if (!hasKey && value) return std::unexpected(WorkflowEditError{WorkflowEditError::MissingKey{}});

  WorkflowStep& target = steps[*index];
  const std::string prefix = "step " + std::to_string(step) + " ";
  std::vector<std::string> lines;
  if (hasKey) {
    auto old = target.arguments.find(*key);
    std::optional<std::string> oldValue;
    // Copied before the assignment below, which overwrites the value this iterator points to.
    if (old != target.arguments.end()) oldValue = old->second;
    target.arguments[*key] = *value;
    lines.push_back(prefix + *key + ": " + oldValue.value_or("unset") + " -> " + *value);
    // Only the opening of the mark is compared, so whatever follows it inside the brackets does
    // not matter.
    if (oldValue && oldValue->starts_with(kRedactedMark)) {
      lines.push_back(
          "That argument was redacted at recording time. The new value is stored in plain text in the workflow "
          "file.");
    }
  }
  if (timeout) {
    lines.push_back(prefix + "timeout: " + NumberText::decimal(target.timeout) + "s -> " +
                    NumberText::decimal(*timeout) + "s");
    target.timeout = *timeout;
  }
  // The line is built before the field changes, as it quotes the old condition: an empty text
  // given over "Ready" on step 2 reads "step 2 waitFor: Ready -> none".
  auto setCondition = [&](const char* label, std::optional<std::string>& field, const std::string& given) {
    std::optional<std::string> next;
    if (!given.empty()) next = given;
    lines.push_back(prefix + label + ": " + orNone(field) + " -> " + orNone(next));
    field = std::move(next);
  };
  if (waitFor) setCondition("waitFor", target.waitFor, *waitFor);
  if (expect) setCondition("expect", target.expect, *expect);
  // No line means no change was made above, so this late refusal still leaves the step untouched.
  if (lines.empty()) return std::unexpected(WorkflowEditError{WorkflowEditError::NothingToChange{}});
  return lines;
}

std::expected<std::string, WorkflowEditError> WorkflowDocument::removeArgument(int64_t step, const std::string& key) {
  auto index = offset(steps, step);
  if (!index) return std::unexpected(index.error());
  if (steps[*index].arguments.erase(key) == 0) {
    return std::unexpected(WorkflowEditError{WorkflowEditError::NoSuchArgument{key, step}});
  }
  return "Removed " + key + " from step " + std::to_string(step) + ".";
}

std::expected<std::string, WorkflowEditError> WorkflowDocument::move(int64_t step, int64_t to) {
  auto from = offset(steps, step);
  if (!from) return std::unexpected(from.error());
  auto target = offset(steps, to);
  if (!target) return std::unexpected(target.error());
  WorkflowStep moved = std::move(steps[*from]);
  steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(*from));
  // The position is used as it was before the removal, which puts the step at exactly that number:
  // moving 1 to 3 in A B C D leaves B C D, then gives B C A D. For the last number it equals the
  // shortened size and appends. The step is copied in, since the reply still reads its tool.
  steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(*target), moved);
  return "Moved step " + std::to_string(step) + " (" + moved.tool + ") to position " + std::to_string(to) + ".";
}

std::expected<std::string, WorkflowEditError> WorkflowDocument::pinResult(int64_t step) {
  auto index = offset(steps, step);
  if (!index) return std::unexpected(index.error());
  resultStep = step;
  return "Step " + std::to_string(step) + " (" + steps[*index].tool + ") is now the result of this workflow.";
}

std::expected<std::string, WorkflowEditError> WorkflowDocument::removeStep(int64_t step) {
  auto index = offset(steps, step);
  if (!index) return std::unexpected(index.error());
  // Copied, as the erase below ends or overwrites the step it belongs to. The last remaining step
  // may go too, and the reply then counts 0.
  const std::string tool = steps[*index].tool;
  steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(*index));
  return "Removed step " + std::to_string(step) + " (" + tool + "). " + std::to_string(steps.size()) +
         " steps left.";
}

}  // namespace nurlo
