// The core dispatcher's branches for the application, system and utility
// tools: each reads and bounds its arguments, then calls one service.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::SystemToolBranches {

mcp::CallToolResult shell(const ToolArguments& arguments, std::stop_token stop);
// The frontmost application's focused window: its interactive elements with
// the centres that Click takes.
mcp::CallToolResult snapshot(const ToolArguments& arguments);
// Fetches a public page as text; the stop token (the call's cancellation)
// ends the fetch at once.
mcp::CallToolResult fetchUrl(const ToolArguments& arguments, std::stop_token stop);
// Sleeps up to 300 seconds; the stop token (the call's cancellation) or the
// emergency stop cut it short.
mcp::CallToolResult wait(const ToolArguments& arguments, std::stop_token stop);
// Opens an installed application by bundle identifier, path or name.
mcp::CallToolResult app(const ToolArguments& arguments);
mcp::CallToolResult notify(const ToolArguments& arguments);
// Adds a desktop space through Mission Control; waits 0.2 to 5 s after
// opening it (0.9 by default).
mcp::CallToolResult createSpace(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::SystemToolBranches
