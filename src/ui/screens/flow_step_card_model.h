// What a flow's step card shows apart from drawing: the arguments a person
// may edit, the one-line summary and the arrows' states.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/flow_argument_label.h"
#include "kit/workflow_step_snapshot.h"

namespace nurlo::ui::FlowStepCardModel {

// The step's arguments without the machine ones: keys starting with "AX"
// and windowId, elementId, bundleId, identifier, role, titleMatch.
std::vector<kit::WorkflowArgumentSnapshot> editorArguments(const kit::WorkflowStepSnapshot& step);

// The first of url, name, title, text, query, path, content, command, keys
// with text: "Hidden" when that argument is redacted. Without any, the
// places a step takes from and to: "~/a.txt → ~/b.txt".
std::optional<std::string> summaryValue(const kit::WorkflowStepSnapshot& step);

bool canMoveUp(int64_t number);
bool canMoveDown(int64_t number, int64_t stepCount);

}  // namespace nurlo::ui::FlowStepCardModel

namespace nurlo::ui {

using kit::flowArgumentLabel;
using kit::flowTitleCaseKey;

}  // namespace nurlo::ui
