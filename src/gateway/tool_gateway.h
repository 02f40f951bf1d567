// The one door through which every tool call reaches a tool: its context is
// built, policy allows, denies or asks the user, pause and the emergency stop
// are honoured, the tool runs as a cancellable task, and the call is audited.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/types.h"
#include "tools/tool_call_context.h"

namespace nurlo {

namespace ToolGateway {

// Runs the tool once policy lets it; the default is the core dispatcher.
using ToolRunner = std::function<mcp::CallToolResult(const mcp::CallToolParams&, const ToolCallContext&)>;

// Never throws: every refusal comes back as a result marked as an error.
// The caller's context names its session and whether a workflow is being
// replayed; its stop token is not the tool's, but cancelling the caller
// (the client's cancellation) cancels the tool, as the emergency stop does.
mcp::CallToolResult run(const mcp::CallToolParams& call);
mcp::CallToolResult run(const mcp::CallToolParams& call, const ToolCallContext& caller);
mcp::CallToolResult run(const mcp::CallToolParams& call, const ToolCallContext& caller, const ToolRunner& runTool);

// The arguments a tool cannot be called without (the catalogue's), for the
// workflow player, which reaches the tools only through this door: a replay
// holds its steps to them before it makes any call.
std::vector<std::string> requiredArguments(std::string_view tool);

}  // namespace ToolGateway

// The text that stands for a result in the audit record and in workflow
// recordings: its "nurlo.record" metadata, else its first text, else "error"
// or "ok".
std::string recordedToolText(const mcp::CallToolResult& result);

// The result without its "nurlo.record" metadata (and without a progress
// token beside it); a result without one comes back unchanged.
mcp::CallToolResult resultWithoutRecordText(const mcp::CallToolResult& result);

}  // namespace nurlo
