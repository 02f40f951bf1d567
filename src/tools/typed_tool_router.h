// The second stage of dispatch: the typed tools, their argument checks
// (refused as invalid input) and the call of their implementation.
#pragma once

#include <optional>
#include "mcp/types.h"
#include "tools/tool_call_context.h"

namespace nurlo {

// None when the name is not a typed tool. Called only by the core
// dispatcher. Never throws.
std::optional<mcp::CallToolResult> dispatchTypedTool(const mcp::CallToolParams& call,
                                                     const ToolCallContext& context = {});

}  // namespace nurlo
