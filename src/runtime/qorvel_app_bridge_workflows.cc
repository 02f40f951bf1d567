// The application's workflow commands: each runs one store operation, then
// signals the change, whether the operation succeeded or not; a run is
// started and left to the player.
#include <thread>

#include "kit/workflow_run_trigger.h"
#include "kit/workflow_schedule_kind.h"
#include "runtime/qorvel_app_bridge.h"
#include "session/runtime_store.h"
#include "support/escaped_failure.h"
#include "tools/tool_call_context.h"
#include "workflow/workflow_edit_error.h"
#include "workflow/workflow_editing.h"
#include "workflow/workflow_player.h"
#include "workflow/workflow_schedules.h"
#include "workflow/workflow_store.h"

namespace nurlo::QORVELAppBridge {
namespace {

// Added to the reply only when the value being replaced was a redacted one.
constexpr const char* kRedactedNote =
    "That argument was redacted at recording time. The new value is stored in plain text in the workflow file.";

// The store operation is evaluated as this function's argument, so it has finished before the
// signal goes out. The signal doesn't depend on success, and the caller gets only the reply's
// text.
std::string signalled(ToolText reply) {
  RuntimeStore::shared().noteWorkflowsChanged();
  return std::move(reply.text);
}

// Loads, changes and saves the document as one unit, so the caller must already hold the store's
// lock. Refusals come back as text before anything is saved, and the caller sends the signal.
std::string editArgument(WorkflowStore& store, const std::string& id, int64_t step, const std::string& key,
                         const std::string& value) {
  store.assertLocked();
  auto loaded = store.load(id);
  if (!loaded) return loaded.error().description();
  WorkflowDocument document = std::move(*loaded);
  const auto count = static_cast<int64_t>(document.steps.size());
  if (count == 0) return WorkflowEditError{WorkflowEditError::EmptyWorkflow{}}.description();
  // Steps count from 1: with three steps, 1 to 3 pass while 0 and 4 are refused. This keeps the
  // step - 1 index below in range.
  if (step < 1 || step > count) return WorkflowEditError{WorkflowEditError::NoSuchStep{step, count}}.description();
  if (key.empty()) return WorkflowEditError{WorkflowEditError::MissingKey{}}.description();

  auto& arguments = document.steps[static_cast<size_t>(step - 1)].arguments;
  // Copied before the assignment, which overwrites the value or inserts a missing key. Empty here
  // means the key was absent, which differs from an empty value.
  std::optional<std::string> old;
  if (auto found = arguments.find(key); found != arguments.end()) old = found->second;
  arguments[key] = value;

  ToolText saved = store.save(document);
  // A failed save changed nothing, so it must not read like an edit.
  if (!saved.succeeded()) return saved.text;
  std::string reply = std::move(saved.text);
  // Setting a new key "text" to "hi" in step 2 adds the line "step 2 text: unset -> hi" after the
  // store's own reply.
  reply += "\nstep " + std::to_string(step) + " " + key + ": " + old.value_or("unset") + " -> " + value;
  if (old && old->starts_with("[redacted")) reply += std::string("\n") + kRedactedNote;
  return reply;
}

}  // namespace

// Returns without waiting for the run. The outer catch covers a thread that can't be started, the
// inner one whatever the run throws, since an exception leaving a thread's function would end the
// process.
void runWorkflow(const std::string& id) {
  try {
    // The id is captured by value because the detached thread can outlive the caller's string.
    std::thread([id] {
      try {
        ToolCallContext context;
        context.replaying = true;
        // The player records the run, keeps its result and signals the
        // change; the reply is for a client, and here there is none.
        WorkflowPlayer::play(id, kit::WorkflowRunTrigger::manual, context);
      } catch (...) {
        EscapedFailure::report("a workflow run started from the application");
      }
    }).detach();
  } catch (...) {
    EscapedFailure::report("starting a workflow run from the application");
  }
}

// An unknown kind is answered before the store is touched, so this is the one path here that
// returns a reply without signalling.
std::string setWorkflowSchedule(const std::string& id, const std::string& kind,
                                std::optional<std::chrono::system_clock::time_point> startAt,
                                std::optional<double> every) {
  auto parsed = kit::workflowScheduleKindFrom(kind);
  if (!parsed) return kind + " is not a schedule.";
  return signalled(WorkflowSchedules::setSchedule(WorkflowStore::shared(), id, *parsed, startAt, every));
}

std::string renameWorkflow(const std::string& id, const std::string& name) {
  return signalled(WorkflowEditing::rename(WorkflowStore::shared(), id, name));
}

std::string deleteWorkflow(const std::string& id) { return signalled(WorkflowStore::shared().deleteWorkflow(id)); }

// The lock is held from load to save and released before the signal. A standard exception becomes
// the reply text, and the change is still signalled.
std::string setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                const std::string& value) {
  auto& store = WorkflowStore::shared();
  std::string reply;
  try {
    reply = store.withLock([&] { return editArgument(store, id, step, key, value); });
  } catch (const std::exception& failure) {
    reply = std::string("Could not edit workflow: ") + failure.what();
  }
  return signalled(std::move(reply));
}

// Both positions are passed on unchecked, so any range check belongs to the editing call.
std::string moveWorkflowStep(const std::string& id, int64_t step, int64_t to) {
  return signalled(WorkflowEditing::moveStep(WorkflowStore::shared(), id, step, to));
}

std::string deleteWorkflowStep(const std::string& id, int64_t step) {
  return signalled(WorkflowEditing::deleteStep(WorkflowStore::shared(), id, step));
}

std::string createWorkflowFromActivity(const std::optional<std::string>& name, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& captureIds,
                                       const std::vector<std::chrono::system_clock::time_point>& timestamps) {
  return signalled(WorkflowEditing::createFromActivity(WorkflowStore::shared(), name, tools, captureIds, timestamps));
}

// The ids keep the caller's order, and a missing name is handed on as missing.
std::string mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name) {
  return signalled(WorkflowEditing::merge(WorkflowStore::shared(), ids, name));
}

std::string acceptPendingWorkflow(const std::string& id) {
  return signalled(WorkflowStore::shared().acceptPending(id));
}

std::string discardPendingWorkflow(const std::string& id) {
  return signalled(WorkflowStore::shared().discardPending(id));
}

}  // namespace nurlo::QORVELAppBridge
