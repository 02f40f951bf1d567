// The two plain text results of the dispatchers: one text item, no
// structured content, the error flag always present.
#pragma once

#include <string>

#include "mcp/types.h"
#include "support/tool_text.h"

namespace nurlo::TextResult {

mcp::CallToolResult ok(std::string text);
mcp::CallToolResult fail(std::string text);
// The one of the two that the work's own outcome calls for: a failure or a
// refusal is marked as an error. A work that changed nothing says so.
mcp::CallToolResult of(ToolText answer);


}  // namespace nurlo::TextResult
