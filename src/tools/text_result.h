// The two plain text results of the dispatchers: one text item, no
// structured content, the error flag always present.
#pragma once

#include <string>

#include "mcp/types.h"

namespace nurlo::TextResult {

mcp::CallToolResult ok(std::string text);
mcp::CallToolResult fail(std::string text);

}  // namespace nurlo::TextResult
