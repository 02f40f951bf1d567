// The typed router's branches for the file tools: each reads its arguments,
// answers a missing one as invalid input, and otherwise hands the file
// tool's text back as a successful result, refusals included.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"

namespace nurlo::FileToolBranches {

mcp::CallToolResult list(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token stop);
// maxBytes 100,000 when absent; the reader bounds it.
mcp::CallToolResult read(const ToolArguments& arguments, std::stop_token stop);
// overwrite only when it is JSON true.
mcp::CallToolResult write(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult copy(const ToolArguments& arguments, std::stop_token stop);
// files_move and files_rename.
mcp::CallToolResult move(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult createDirectory(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult trash(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult metadata(const ToolArguments& arguments, std::stop_token stop);

}  // namespace nurlo::FileToolBranches
