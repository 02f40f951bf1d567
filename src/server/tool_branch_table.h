// A dispatch table: tool names in the order they are compared, each with the
// branch that runs it, or none while the subsystem behind it is not built.
#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

#include "mcp/types.h"
#include "server/tool_arguments.h"

namespace nurlo {

using ToolBranch = std::function<mcp::CallToolResult(const ToolArguments&, std::stop_token)>;

struct ToolBranchRow {
  const char* name;
  ToolBranch branch;
};

// Runs the first row named like the call; none when no row has the name.
std::optional<mcp::CallToolResult> runToolBranch(const std::vector<ToolBranchRow>& table,
                                                 const mcp::CallToolParams& call, std::stop_token stop);

}  // namespace nurlo
