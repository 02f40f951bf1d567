// The core dispatcher: turns an admitted tool call into the tool's work and
// its result. Only the gateway calls it.
#pragma once

#include "gateway/tool_call_context.h"
#include "mcp/types.h"

namespace nurlo {

// Never throws: every failure is a result marked as an error.
mcp::CallToolResult executeTool(const mcp::CallToolParams& call, const ToolCallContext& context);

}  // namespace nurlo
