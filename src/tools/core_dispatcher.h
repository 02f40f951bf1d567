// Turns an admitted tool call into the work of its tool: refuses excluded
// tools, runs the core tools, and hands every other name to the typed router.
#pragma once

#include "mcp/types.h"
#include "tools/tool_call_context.h"

namespace nurlo {

// Called only by the tool gateway, after policy, confirmation, pause and the
// emergency stop. The context carries the call's session, whether a workflow
// is being replayed, and the cancellation of the gateway's task. Never
// throws: every failure is a result.
mcp::CallToolResult executeTool(const mcp::CallToolParams& call, const ToolCallContext& context = {});

}  // namespace nurlo
