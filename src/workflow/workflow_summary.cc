/*
 * Turns a whole workflow document into the small row a list shows. The step counts and the result
 * step are read while the full step list is still in place; then the list is dropped or replaced
 * by its trimmed start, because trimming moves strings out of the original steps. The remaining
 * document, its long texts cut, becomes the summary's own.
 */
#include "workflow/workflow_summary.h"

#include <string>
#include <utility>

#include "support/utf8_text.h"

namespace nurlo {
namespace {

// A text of exactly `longest` bytes stays whole. A longer one loses any character straddling the
// limit, then gains a three-byte ellipsis, so a 1024-byte limit can give 1027 bytes.
void cut(std::string& text, size_t longest) {
  if (text.size() <= longest) return;
  text.resize(Utf8Text::lengthWithoutPartialTail(std::string_view(text).substr(0, longest)));
  text += "\u2026";
  // Cutting keeps the old buffer, so without this request a megabyte name would go on holding its
  // megabyte.
  text.shrink_to_fit();
}

void cut(std::optional<std::string>& text, size_t longest) {
  if (text) cut(*text, longest);
}

// The steps' start, each text cut, until the texts kept reach the bound.
std::vector<WorkflowStep> keptSteps(std::vector<WorkflowStep>& steps) {
  constexpr size_t longest = WorkflowSummary::kLongestStepText;
  std::vector<WorkflowStep> kept;
  size_t bytes = 0;
  for (WorkflowStep& step : steps) {
    // Tested before adding, so the total may pass the bound by one text: at 16,300 bytes a 20-byte
    // name with a 259-byte value is still taken, and the next is not.
    if (bytes >= WorkflowSummary::kKeptStepBytes) break;
    WorkflowStep shown;
    shown.tool = std::move(step.tool);
    cut(shown.tool, longest);
    shown.coordinateDependent = step.coordinateDependent;
    shown.timeout = step.timeout;
    shown.waitFor = std::move(step.waitFor);
    shown.expect = std::move(step.expect);
    cut(shown.waitFor, longest);
    cut(shown.expect, longest);
    if (step.selector) {
      shown.selector = std::move(step.selector);
      ElementSelector& s = *shown.selector;
      for (auto* field : {&s.role, &s.title, &s.identifier, &s.bundleId, &s.windowTitle}) cut(*field, longest);
    }
    bytes += shown.tool.size();
    for (auto& [key, value] : step.arguments) {
      if (bytes >= WorkflowSummary::kKeptStepBytes) break;
      // A name is what an edit sends back to find the argument: never cut,
      // one too long to show is left out.
      if (key.size() > longest) continue;
      cut(value, longest);
      bytes += key.size() + value.size();
      shown.arguments.emplace(key, std::move(value));
    }
    kept.push_back(std::move(shown));
  }
  return kept;
}

}  // namespace

WorkflowSummary WorkflowSummary::of(WorkflowDocument document, bool keepSteps) {
  WorkflowSummary summary;
  summary.stepCount = static_cast<int64_t>(document.steps.size());
  for (const WorkflowStep& step : document.steps)
    if (step.coordinateDependent) ++summary.coordinateDependentCount;
  summary.resultStep = document.resultStepNumber();
  document.steps = keepSteps ? keptSteps(document.steps) : std::vector<WorkflowStep>{};
  cut(document.name, kLongestText);
  cut(document.capturedFrom, kLongestText);
  summary.document = std::move(document);
  return summary;
}

}  // namespace nurlo
