// The one pipeline every tool call passes: policy, confirmation, pause and
// emergency stop, the tool's run as a cancellable task, and the audit record.
#pragma once

#include "mcp/types.h"

namespace nurlo::ToolGateway {

// Never throws: every failure comes back as a result marked as an error.
mcp::CallToolResult run(const mcp::CallToolParams& call);

}  // namespace nurlo::ToolGateway
