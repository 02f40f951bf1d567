// The core dispatcher's branch for Screenshot: a plain capture, or with
// `annotate` the boxed picture of one window's interactive elements.
#pragma once

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::ObservationToolBranches {

mcp::CallToolResult screenshot(const ToolArguments& arguments);

}  // namespace nurlo::ObservationToolBranches
