/*
 * Takes the counts and the result step while the steps are still there, then drops them and cuts
 * the long texts.
 */
#include "workflow/workflow_pending_summary.h"

#include <string>
#include <utility>

#include "support/utf8_text.h"

namespace nurlo {
namespace {

void cut(std::string& text) {
  if (text.size() <= WorkflowPendingSummary::kLongestText) return;
  // A three-byte character at offset 1022 would be split, so 1022 bytes stay and the ellipsis
  // makes 1025.
  text.resize(Utf8Text::lengthWithoutPartialTail(std::string_view(text).substr(0, WorkflowPendingSummary::kLongestText)));
  text += "\u2026";
  // Shortening alone would keep the old, larger buffer.
  text.shrink_to_fit();
}

}  // namespace

WorkflowPendingSummary WorkflowPendingSummary::of(WorkflowDocument capture) {
  WorkflowPendingSummary summary;
  summary.stepCount = static_cast<int64_t>(capture.steps.size());
  for (const WorkflowStep& step : capture.steps)
    if (step.coordinateDependent) ++summary.coordinateDependentCount;
  summary.resultStep = capture.resultStepNumber();
  capture.steps = {};
  cut(capture.name);
  if (capture.capturedFrom) cut(*capture.capturedFrom);
  summary.document = std::move(capture);
  return summary;
}

}  // namespace nurlo
