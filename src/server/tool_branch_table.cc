/*
 * Compares names in table order, so the first of two equal names wins. A row with an empty branch
 * answers with an unsupportedOperation error; an unknown name gives nullopt, leaving the reply to
 * the caller.
 */
#include "server/tool_branch_table.h"

#include "security/mcp_tool_error.h"

namespace nurlo {

std::optional<mcp::CallToolResult> runToolBranch(const std::vector<ToolBranchRow>& table,
                                                 const mcp::CallToolParams& call, const ToolCallContext& context) {
  for (const ToolBranchRow& row : table) {
    if (call.name != row.name) continue;
    if (!row.branch) {
      return MCPToolError{MCPToolError::Code::unsupportedOperation,
                          "The " + call.name + " tool is not available in this build.", {}}
          .result();
    }
    return row.branch(ToolArguments(call.arguments), context);
  }
  return std::nullopt;
}

}  // namespace nurlo
