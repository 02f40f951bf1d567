// A capture as the pending writer is handed it. An open capture only ever
// adds steps, so its steps are shared rather than copied: a state taken for
// each write costs no copy of the long values the steps keep.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workflow/workflow_document.h"

namespace nurlo {

struct WorkflowPendingCapture {
  WorkflowDocument document;  // everything but the steps, which it leaves empty
  std::vector<std::shared_ptr<const WorkflowStep>> steps;

  WorkflowPendingCapture() = default;
  // A whole document, its steps moved into shared ones (implicit, so that a
  // document is written as a capture as it stands).
  WorkflowPendingCapture(WorkflowDocument whole)  // NOLINT(google-explicit-constructor)
      : document(std::move(whole)) {
    steps.reserve(document.steps.size());
    for (WorkflowStep& step : document.steps) steps.push_back(std::make_shared<const WorkflowStep>(std::move(step)));
    document.steps.clear();
  }

  // WorkflowDocument::signature() of the capture as a whole document.
  std::string signature() const {
    std::string text;
    for (size_t index = 0; index < steps.size(); ++index) {
      if (index > 0) text += '\n';
      WorkflowDocument::appendSignatureLine(text, *steps[index]);
    }
    return text;
  }
};

}  // namespace nurlo
