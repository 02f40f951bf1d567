/*
 * Answers the workflow tool calls by reading their arguments and wrapping the reply as a text
 * result. Listing, searching and the calls about one workflow go to the shared WorkflowStore,
 * while starting and stopping a recording go to the shared WorkflowRecorder. A missing required
 * argument gives an invalidInput result before either is reached.
 */
#include "server/workflow_tool_branches.h"

#include <optional>
#include <string>

#include "security/mcp_tool_error.h"
#include "server/text_result.h"
#include "workflow/workflow_recorder.h"
#include "workflow/workflow_replies.h"
#include "workflow/workflow_store.h"

namespace nurlo::WorkflowToolBranches {
namespace {

// Used when the call's "limit" yields no whole number.
constexpr int64_t kDefaultHistoryLimit = 3;

mcp::CallToolResult invalidInput(std::string message) {
  return MCPToolError{MCPToolError::Code::invalidInput, std::move(message), {}}.result();
}

// The id when it is a text, else the name.
std::optional<std::string> reference(const ToolArguments& arguments) {
  if (auto id = arguments.text("id")) return id;
  return arguments.text("name");
}

// Shared by the calls about one workflow: `reply` gets the shared store and the chosen id or name,
// and is not called when both are missing.
template <typename Reply>
mcp::CallToolResult withReference(const ToolArguments& arguments, Reply reply) {
  auto chosen = reference(arguments);
  if (!chosen) return invalidInput("id or name is required");
  return TextResult::ok(reply(WorkflowStore::shared(), *chosen));
}

}  // namespace

mcp::CallToolResult list(const ToolArguments&, std::stop_token) {
  return TextResult::ok(WorkflowReplies::list(WorkflowStore::shared()));
}

mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token) {
  auto query = arguments.text("query");
  if (!query) return invalidInput("query is required");
  return TextResult::ok(WorkflowReplies::search(WorkflowStore::shared(), *query));
}

mcp::CallToolResult inspect(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::inspect);
}

mcp::CallToolResult result(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::describeResult);
}

mcp::CallToolResult history(const ToolArguments& arguments, std::stop_token) {
  // Capturing by reference is fine because withReference calls this before it returns, while
  // `arguments` is still alive.
  return withReference(arguments, [&](WorkflowStore& store, const std::string& chosen) {
    return WorkflowReplies::describeRuns(store, chosen, arguments.wholeNumber("limit").value_or(kDefaultHistoryLimit));
  });
}

mcp::CallToolResult validate(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::validate);
}

// The name is optional here: a missing one is passed on to the recorder rather than refused.
mcp::CallToolResult startRecording(const ToolArguments& arguments, std::stop_token) {
  return TextResult::ok(WorkflowRecorder::shared().start(arguments.text("name")));
}

mcp::CallToolResult stopRecording(const ToolArguments&, std::stop_token) {
  return TextResult::ok(WorkflowRecorder::shared().stop());
}

}  // namespace nurlo::WorkflowToolBranches
