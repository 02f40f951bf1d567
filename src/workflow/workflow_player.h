// Replays a saved workflow: every step is called again through the tool
// gateway under the policy in force now, elements are found again from their
// selectors, and the replay stops at the first failure, an emergency stop or
// a cancellation. It leaves the workflow's last result and a run record.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/element_selector.h"
#include "kit/workflow_run_trigger.h"
#include "mcp/types.h"
#include "tools/tool_call_context.h"
#include "workflow/workflow_document.h"
#include "workflow/workflow_run_refusal.h"

namespace nurlo {

class WorkflowStore;

namespace WorkflowPlayer {

// The arguments a tool cannot run without, as its input schema's "required"
// lists them; none for a tool nobody declared.
using RequiredArguments = std::function<std::vector<std::string>(std::string_view tool)>;

// What a replay reaches outside itself; tests put their own in place.
struct Services {
  WorkflowStore* store = nullptr;
  // A live element's id for the selector, or none.
  std::function<std::optional<int64_t>(const ElementSelector&)> recover;
  // One step's call, as a client's request would be made.
  std::function<mcp::CallToolResult(const mcp::CallToolParams&, const ToolCallContext&)> callTool;
  std::function<bool()> emergencyStopActive;
  std::function<void()> workflowsChanged;
  RequiredArguments requiredArguments;
};

// The shared store, element recovery with the front-window fall-back, the
// tool gateway, the emergency stop, the runtime store's change signal and
// the declared tools' required arguments.
Services processServices();

using Reader = WorkflowRunRefusal::Reader;

// The Flows tab's runs are read there; everyone else's by a client.
Reader readerOf(kit::WorkflowRunTrigger trigger);

// Whether a replay of the document would stop before its first call, and
// why, in the reader's words: the first step the replay would run that lacks
// an argument its tool requires because the value was hidden at recording
// time, or that the files as they are now would make fail (a write over a
// file that exists, a move of one that is gone: WorkflowFileCheck). The
// words name the step, what it would do and what to do next. None when
// nothing stops the replay; a hidden argument the tool can do without is
// left out of the replayed call instead. workflow_run, workflow_validate and
// the Flows tab ask this one question, so they agree.
std::optional<std::string> cannotRun(const WorkflowDocument& document, Reader reader);
std::optional<std::string> cannotRun(const WorkflowDocument& document, Reader reader,
                                     const RequiredArguments& required);
// For a caller that asks the user before it plays: the failed run (recorded
// as play records one) of a saved workflow that cannot run as recorded, or
// none when it can run or cannot be loaded.
std::optional<mcp::CallToolResult> refuseIfUnplayable(const std::string& id, kit::WorkflowRunTrigger trigger);

// Tools whose replayed call also receives the re-found id as "windowId".
bool passesWindowId(std::string_view tool);

// `id` is a workflow's id or exact name. The steps' calls carry the caller's
// session and cancellation and are marked as a replay, so the recorder keeps
// none of them. A workflow that cannot be loaded gives the load error's
// result and leaves nothing behind; otherwise one text, marked as an error
// when the replay did not finish.
mcp::CallToolResult play(const std::string& id, kit::WorkflowRunTrigger trigger, const ToolCallContext& context);
mcp::CallToolResult play(const std::string& id, kit::WorkflowRunTrigger trigger, const ToolCallContext& context,
                         const Services& services);

}  // namespace WorkflowPlayer
}  // namespace nurlo
