// The texts a replay ends with when the emergency stop or a cancellation
// holds it before a step, and how a stored result is told to be one: such a
// run was stopped, none of its steps failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nurlo::WorkflowRunStop {

std::string stopped(int64_t step);    // "Stopped at step 3."
std::string cancelled(int64_t step);  // "Cancelled at step 3."

// Whether the whole text is one of the two.
bool isStop(std::string_view text);

}  // namespace nurlo::WorkflowRunStop
