/*
 * Routes workflow calls to the shared store, the recorder or the player, and turns what they
 * answer into tool results. Most branches first settle which workflow is meant, taking id before
 * name, and refuse the call as invalid input when neither is given. Editing and deleting then
 * check their step arguments before the store is changed. Recording and running take the whole
 * call context, and running passes on a copy marked as a replay, which is how a nested run is
 * recognised and refused.
 */
#include "tools/branches/workflow_tool_branches.h"

#include <optional>
#include <string>

#include "security/mcp_tool_error.h"
#include "tools/text_result.h"
#include "workflow/workflow_player.h"
#include "workflow/workflow_recorder.h"
#include "workflow/workflow_editing.h"
#include "workflow/workflow_replies.h"
#include "workflow/workflow_search.h"
#include "workflow/workflow_store.h"

namespace nurlo::WorkflowToolBranches {
namespace {

constexpr int64_t kDefaultHistoryLimit = 3;

mcp::CallToolResult invalidInput(std::string message) {
  return MCPToolError{MCPToolError::Code::invalidInput, std::move(message), {}}.result();
}

// The id when it is a text, else the name.
std::optional<std::string> reference(const ToolArguments& arguments) {
  // When both are given the name is ignored, even if the id matches no workflow; there is no
  // second lookup by name.
  if (auto id = arguments.text("id")) return id;
  return arguments.text("name");
}

// Shared path for branches that need only a workflow reference: reply is called at once with the
// store and the chosen id or name, so a lambda may capture the arguments by reference. Without a
// reference it is not called.
template <typename Reply>
mcp::CallToolResult withReference(const ToolArguments& arguments, Reply reply) {
  auto chosen = reference(arguments);
  if (!chosen) return invalidInput("id or name is required");
  return TextResult::of(reply(WorkflowStore::shared(), *chosen));
}

}  // namespace

mcp::CallToolResult list(const ToolArguments&, std::stop_token) {
  return TextResult::of(WorkflowReplies::list(WorkflowStore::shared()));
}

mcp::CallToolResult search(const ToolArguments& arguments, std::stop_token stop) {
  auto query = arguments.text("query");
  if (!query) return invalidInput("query is required");
  // The check yields a message only when the query is refused, and it runs before the store is
  // searched.
  if (auto refusal = workflowSearchQueryRefusal(*query)) return invalidInput(std::move(*refusal));
  return TextResult::of(WorkflowReplies::search(WorkflowStore::shared(), *query, stop));
}

mcp::CallToolResult inspect(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::inspect);
}

mcp::CallToolResult result(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::describeResult);
}

mcp::CallToolResult history(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, [&](WorkflowStore& store, const std::string& chosen) {
    // The limit is passed on as given, with 3 standing in for a missing one; no bounds are applied
    // here.
    return WorkflowReplies::describeRuns(store, chosen, arguments.wholeNumber("limit").value_or(kDefaultHistoryLimit));
  });
}

mcp::CallToolResult validate(const ToolArguments& arguments, std::stop_token) {
  return withReference(arguments, WorkflowReplies::validate);
}

mcp::CallToolResult startRecording(const ToolArguments& arguments, const ToolCallContext& context) {
  return TextResult::of(WorkflowRecorder::shared().start(arguments.text("name"), context));
}

mcp::CallToolResult stopRecording(const ToolArguments&, const ToolCallContext& context) {
  return TextResult::of(WorkflowRecorder::shared().stop(context));
}

mcp::CallToolResult rename(const ToolArguments& arguments, std::stop_token) {
  auto id = arguments.text("id");
  auto name = arguments.text("name");
  // The name here is the new name, so it cannot stand in for the id as it does in the other
  // branches.
  if (!id || !name) return invalidInput("id and name are required");
  return TextResult::of(WorkflowEditing::rename(WorkflowStore::shared(), *id, *name));
}

mcp::CallToolResult edit(const ToolArguments& arguments, std::stop_token) {
  auto chosen = reference(arguments);
  if (!chosen) return invalidInput("id or name is required");
  // The step is needed whatever the action, so it is checked before the action is read.
  auto step = arguments.wholeNumber("step");
  if (!step) return invalidInput("step is required; use workflow_inspect for the step numbers");
  const std::string action = arguments.text("action").value_or("set");
  WorkflowStore& store = WorkflowStore::shared();
  if (action == "set") {
    // Each of these five values is optional and passed on as absent when not given; this branch
    // does not demand that at least one is present.
    return TextResult::of(WorkflowEditing::updateStep(store, *chosen, *step, arguments.text("key"),
                                                      arguments.text("value"), arguments.number("timeout"),
                                                      arguments.text("waitFor"), arguments.text("expect")));
  }
  if (action == "unset") {
    auto key = arguments.text("key");
    if (!key) return invalidInput("key is required to unset an argument");
    return TextResult::of(WorkflowEditing::unsetStepArgument(store, *chosen, *step, *key));
  }
  if (action == "move") {
    auto to = arguments.wholeNumber("to");
    if (!to) return invalidInput("to is required to move a step");
    return TextResult::of(WorkflowEditing::moveStep(store, *chosen, *step, *to));
  }
  if (action == "result") return TextResult::of(WorkflowEditing::pinResultStep(store, *chosen, *step));
  // Reached only by an unknown action, with nothing changed in the store.
  return invalidInput("action must be set, unset, move or result, not " + action);
}

mcp::CallToolResult remove(const ToolArguments& arguments, std::stop_token) {
  auto chosen = reference(arguments);
  if (!chosen) return invalidInput("id or name is required");
  WorkflowStore& store = WorkflowStore::shared();
  // Only a call without any step member removes the whole workflow: a step
  // that is no number must not turn into deleting everything.
  if (arguments.raw() && arguments.raw()->contains("step")) {
    // The test above asks whether the member exists, not whether it is valid. A step of "two"
    // therefore enters this block, gives no whole number and is refused, instead of falling
    // through to deleteWorkflow.
    auto step = arguments.wholeNumber("step");
    if (!step) return invalidInput("step must be a step number; leave step out to delete the whole workflow");
    return TextResult::of(WorkflowEditing::deleteStep(store, *chosen, *step));
  }
  return TextResult::of(store.deleteWorkflow(*chosen));
}

mcp::CallToolResult run(const ToolArguments& arguments, const ToolCallContext& context) {
  // Checked before the arguments, so a nested run is refused whichever workflow it names.
  if (context.replaying) {
    return MCPToolError{
        MCPToolError::Code::executionFailure, "workflow_run cannot start a workflow during a replay.", {}}
        .result();
  }
  auto chosen = reference(arguments);
  if (!chosen) return invalidInput("id or name is required");
  // The context is copied because the caller's is const and must stay unmarked. The player gets
  // the marked copy, and a workflow_run step called with that context stops at the check above.
  ToolCallContext replay = context;
  replay.replaying = true;
  return WorkflowPlayer::play(*chosen, kit::WorkflowRunTrigger::client, replay);
}

}  // namespace nurlo::WorkflowToolBranches
