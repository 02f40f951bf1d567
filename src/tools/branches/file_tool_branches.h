// The typed router's branches for the file tools: each reads its arguments,
// answers a missing one as invalid input, and otherwise hands the file
// tool's text back as a successful result, refusals included.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"
#include "tools/tool_call_context.h"

namespace nurlo::FileToolBranches {

mcp::CallToolResult list(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token stop);
// The tools below read a file's content or change the disk: each reaches a
// hidden place of the home folder only where policy judged the call.
// maxBytes 100,000 when absent; the reader bounds it.
mcp::CallToolResult read(const ToolArguments& arguments, const ToolCallContext& context);
// overwrite only when it is JSON true.
mcp::CallToolResult write(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult copy(const ToolArguments& arguments, const ToolCallContext& context);
// files_move and files_rename.
mcp::CallToolResult move(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult createDirectory(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult trash(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult metadata(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::FileToolBranches
