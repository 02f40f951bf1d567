// The core dispatcher's branches for the input tools: Click, Move, Drag, Type,
// Shortcut and Scroll. Each reads and bounds its arguments, finds its target
// process (or none: the real cursor and the global keyboard focus), drives
// the input layer and says what was sent.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::InputToolBranches {

// At most this many presses a Click posts.
inline constexpr int64_t kMostClicks = 20;

mcp::CallToolResult click(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult move(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult drag(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult type(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult shortcut(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult scroll(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::InputToolBranches
