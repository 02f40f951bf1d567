// The two constant tool sets of capture and replay, matched exactly and
// case-sensitively.
#pragma once

#include <string_view>

namespace nurlo::WorkflowCapture {

// Tools that only look: they never become a step of an automatic capture,
// but keep an open capture alive.
bool isLookaround(std::string_view tool);

// Tools whose steps a replay runs only when the step is the result step.
bool isSkipUnlessResult(std::string_view tool);

}  // namespace nurlo::WorkflowCapture
