// The core dispatcher's branches for the accessibility tools: each reads and
// checks its arguments, calls one accessibility service and wraps its text.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::AccessibilityToolBranches {

mcp::CallToolResult inspectApplication(const ToolArguments& arguments);
mcp::CallToolResult inspectWindow(const ToolArguments& arguments);
mcp::CallToolResult findElement(const ToolArguments& arguments);
mcp::CallToolResult invokeMenu(const ToolArguments& arguments);
mcp::CallToolResult pressElement(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult setValue(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult scrollElement(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult diffWindow(const ToolArguments& arguments, std::stop_token stop);
// The time-out is bounded to 0.3 s ... 300 s, 10 s when not given.
mcp::CallToolResult waitForElement(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult inspectDesktop(const ToolArguments& arguments);
mcp::CallToolResult focusWindow(const ToolArguments& arguments, std::stop_token stop);
// After a confirmed navigation, the cookie-banner note joins the text.
mcp::CallToolResult navigate(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::AccessibilityToolBranches
