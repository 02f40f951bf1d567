// The core dispatcher's branch for read_text: the text under an element in
// reading order, and with the compact preference on, possibly as page
// images; the exact text rides along in the result's metadata for workflow
// records.
#pragma once

#include <stop_token>

#include "accessibility/read_text_payload.h"
#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::ReadTextBranch {

mcp::CallToolResult readText(const ToolArguments& arguments, std::stop_token stop);

// A text item, one PNG image item per page, and "nurlo.record" metadata.
mcp::CallToolResult readTextResult(const ReadTextPayload& payload);

}  // namespace nurlo::ReadTextBranch
