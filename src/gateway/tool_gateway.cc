#include "gateway/tool_gateway.h"

namespace nurlo::ToolGateway {

mcp::CallToolResult run(const mcp::CallToolParams& call) {
  return mcp::CallToolResult::makeText("Unknown tool: " + call.name, true);
}

}  // namespace nurlo::ToolGateway
