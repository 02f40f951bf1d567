// The cursor_demo branch: a fixed tour of five stops for the drawn agent
// cursor around the centre of the first screen, each with its caption and
// pause. Nothing is posted to any application and the real pointer stays put.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::CursorDemo {

// Cancellation empties the remaining pauses; the tour still runs to its end.
mcp::CallToolResult play(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::CursorDemo
