// The core dispatcher's branches for the accessibility tools: each reads and
// checks its arguments, calls one accessibility service and wraps its text.
#pragma once

#include "mcp/types.h"
#include "server/tool_arguments.h"

namespace nurlo::AccessibilityToolBranches {

mcp::CallToolResult inspectApplication(const ToolArguments& arguments);
mcp::CallToolResult inspectWindow(const ToolArguments& arguments);
mcp::CallToolResult findElement(const ToolArguments& arguments);
mcp::CallToolResult invokeMenu(const ToolArguments& arguments);

}  // namespace nurlo::AccessibilityToolBranches
