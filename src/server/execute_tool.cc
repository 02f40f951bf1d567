#include "server/execute_tool.h"

namespace nurlo {

// No tool is wired in yet: every name is unknown to the dispatcher.
mcp::CallToolResult executeTool(const mcp::CallToolParams& call, const ToolCallContext&) {
  return mcp::CallToolResult::makeText("Unknown tool: " + call.name, true);
}

}  // namespace nurlo
