// The typed router's branches for the application, window and Shortcuts
// tools: each reads its arguments, answers a missing required one as invalid
// input, and otherwise hands the tool's text back as a successful result.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::DesktopToolBranches {

mcp::CallToolResult appsList(const ToolArguments& arguments, std::stop_token stop);
// The four take "name", or "bundleId" only when "name" is not a text.
mcp::CallToolResult appsLaunch(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult appsActivate(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult appsHide(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult appsQuit(const ToolArguments& arguments, std::stop_token stop);

mcp::CallToolResult windowsList(const ToolArguments& arguments, std::stop_token stop);
// The only window tool that requires its windowId.
mcp::CallToolResult windowsFocus(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult windowsMove(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult windowsResize(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult windowsMinimize(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult windowsClose(const ToolArguments& arguments, std::stop_token stop);

mcp::CallToolResult shortcutsList(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult shortcutsRun(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::DesktopToolBranches
