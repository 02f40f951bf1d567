// The typed router's branches for the workflow tools: each reads its
// arguments, refuses a missing required one as invalid input, and answers
// with the workflow store's text, refusals and failures included. They
// answer from files and never wait, so the stop token goes unused;
// workflow_run and the recording tools take the whole context.
#pragma once

#include <stop_token>

#include "mcp/types.h"
#include "tools/tool_arguments.h"
#include "tools/tool_call_context.h"

namespace nurlo::WorkflowToolBranches {

mcp::CallToolResult list(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token stop);
// workflow_inspect and workflow_preview.
mcp::CallToolResult inspect(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult result(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult history(const ToolArguments& arguments, std::stop_token stop);
mcp::CallToolResult validate(const ToolArguments& arguments, std::stop_token stop);
// A name that is not a text starts the recording under the default name.
// The calling session's recording: each session's calls are its own.
mcp::CallToolResult startRecording(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult stopRecording(const ToolArguments& arguments, const ToolCallContext& context);
mcp::CallToolResult rename(const ToolArguments& arguments, std::stop_token stop);
// set (the default), unset, move or result on one step.
mcp::CallToolResult edit(const ToolArguments& arguments, std::stop_token stop);
// One step when step is given, else the whole workflow.
mcp::CallToolResult remove(const ToolArguments& arguments, std::stop_token stop);
// Replays the workflow with every step marked as a replay, in the caller's
// session and under its cancellation; the player's result is passed on as
// it is. Refused during a replay, so a workflow cannot run itself forever.
mcp::CallToolResult run(const ToolArguments& arguments, const ToolCallContext& context);

}  // namespace nurlo::WorkflowToolBranches
