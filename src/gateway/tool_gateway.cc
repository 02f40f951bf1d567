#include "gateway/tool_gateway.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

#include "audit/audit_log.h"
#include "audit/audit_redactor.h"
#include "confirmation/confirmation_service.h"
#include "cursor/agent_cursor.h"
#include "gateway/audit_summary.h"
#include "gateway/calls_at_work.h"
#include "security/emergency_stop.h"
#include "security/mcp_tool_error.h"
#include "security/app_name_arguments.h"
#include "security/path_arguments.h"
#include "security/policy_engine.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/escaped_failure.h"
#include "support/worker_pool.h"
#include "tools/core_dispatcher.h"
#include "tools/tool_catalog.h"
#include "tools/status_label.h"
#include "tools/text_result.h"
#include "workflow/workflow_player.h"
#include "workflow/workflow_recorder.h"
#include "workflow/workflow_store.h"

namespace nurlo {

namespace {

constexpr const char* kRecordKey = "nurlo.record";
const std::string kCancelledByClient = "Cancelled by the client: ";
const std::string kStoppedByServer = "Stopped by the server: ";
using Code = MCPToolError::Code;
using Stopwatch = std::chrono::steady_clock;

// What one call knows by the time it is audited.
struct CallState {
  Stopwatch::time_point start;
  // The call's session, found once: every later step names it.
  std::shared_ptr<MCPSession> session;
  std::string sessionID;
  ActionContext context;
  std::optional<std::string> confirmation;
  bool actionBegun = false;
  bool admitted = false;
  // Its question was withdrawn because its client had gone.
  bool withdrawn = false;
  // It never ran: the server answers it as it stopped it, if it did.
  bool leftToServer = false;
};

bool isSensitive(const ActionContext& context) {
  return context.profile.readsUserContent || context.profile.risk == RiskLevel::sensitive || context.isSecureField ||
         context.tool == "Shell";
}

std::optional<std::string> appLabel(const ActionContext& context) {
  if (!context.targetApp) return std::nullopt;
  return context.targetApp->displayText();
}

void audit(const CallState& call, const std::string& policy, const std::string& text, bool fallbackUsed,
           std::optional<std::string> captureId, bool failed = false, bool unchanged = false,
           bool stoppedByServer = false) {
  auto& sessions = SessionManager::shared();
  MCPSession session = sessions.snapshot(call.session);
  bool sensitive = isSensitive(call.context);

  AuditRecord record;
  record.timestamp = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  record.sessionID = std::move(session.id);
  record.client = std::move(session.clientName);
  record.tool = call.context.tool;
  if (auto label = appLabel(call.context)) {
    record.target = label;
  } else if (call.context.targetPath) {
    record.target = call.context.targetPath;
  }
  record.risk = std::string(toString(call.context.profile.risk));
  // What the tool takes, and what policy judged the call by, whatever the
  // tool: nothing the call never used fills its line.
  const std::string& tool = call.context.tool;
  record.arguments = AuditRedactor::arguments(call.context.arguments, tool, sensitive, [&](std::string_view name) {
    return takesArgument(tool, name) || PolicyEngine::judgesArgument(name);
  });
  record.policy = policy;
  record.confirmation = call.confirmation;
  record.result = AuditSummary::result(text, sensitive);
  record.fallbackUsed = fallbackUsed;
  record.verification = AuditSummary::verification(text);
  record.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(Stopwatch::now() - call.start).count();
  record.captureId = std::move(captureId);
  record.error = failed;
  record.unchanged = unchanged;
  record.withdrawn = call.withdrawn;
  record.stoppedByServer = stoppedByServer;
  AuditLog::shared().record(std::move(record));
}

mcp::CallToolResult refuse(const CallState& call, const std::string& policy, MCPToolError error) {
  audit(call, policy, error.humanMessage(), false, std::nullopt);
  mcp::CallToolResult result = error.result();
  SessionManager::shared().endAction(call.session);
  return result;
}

// The answer nobody waits for any more: the client cancelled the call (or
// the server did, before it ran, its client having left: the server then
// answers it so, should its client still read).
mcp::CallToolResult cancelledBeforeRunning(CallState& call, const std::string& policy) {
  call.leftToServer = true;
  audit(call, policy, kCancelledByClient + "it never ran.", false, std::nullopt, true);
  SessionManager::shared().endAction(call.session);
  return MCPToolError{Code::userCancelled, "The client cancelled this call.", {}}.result();
}

// A call the server stopped where it had got to, its pauses having found no
// place to wait: the tool's own words say how far it got, and these why.
// Not the client's cancellation, and nothing to leave unanswered.
void tellStoppedByServer(mcp::CallToolResult& result, const std::string& why) {
  result.isError = true;
  for (mcp::Content& item : result.content) {
    if (item.kind != mcp::Content::Kind::text) continue;
    // Before an error's envelope, which stays whole at the end.
    const size_t end = std::min(item.text.find("\n\n"), item.text.size());
    item.text.insert(end, (end > 0 ? " " : "") + why);
    return;
  }
  result.content.insert(result.content.begin(), mcp::Content::makeText(why));
}

// The workflow a call names by its id, else by its name.
std::optional<std::string> workflowReference(const mcp::CallToolParams& call) {
  if (!call.arguments || !call.arguments->is_object()) return std::nullopt;
  const mcp::Value& arguments = *call.arguments;
  for (const char* key : {"id", "name"}) {
    auto found = arguments.find(key);
    if (found != arguments.end() && found->is_string()) return found->get<std::string>();
  }
  return std::nullopt;
}

// A client's workflow_run of a workflow that cannot run as recorded fails
// before anyone is asked to allow the run, and so does a workflow_delete of
// a workflow that cannot be loaded, answered as the other workflow tools
// answer one: nobody is asked to allow deleting nothing.
std::optional<mcp::CallToolResult> answeredBeforeAsking(const mcp::CallToolParams& call, const ToolCallContext& caller) {
  if (call.name == "workflow_delete") {
    auto reference = workflowReference(call);
    if (!reference) return std::nullopt;
    auto document = WorkflowStore::shared().load(*reference);
    if (document) return std::nullopt;
    return TextResult::of(ToolText::failed(document.error().description()));
  }
  if (call.name != "workflow_run" || caller.replaying) return std::nullopt;
  auto reference = workflowReference(call);
  if (!reference) return std::nullopt;
  return WorkflowPlayer::refuseIfUnplayable(*reference, kit::WorkflowRunTrigger::client);
}

std::optional<MCPToolError> refusalOfChoice(ConfirmationService::Outcome outcome, const std::string& tool) {
  if (outcome.askerGone) {
    // Nobody chose this: saying the user cancelled it would be untrue.
    const std::string gone = "the client that asked has gone (its connection closed or its session ended)";
    const std::string again = " Call again from a connected session.";
    if (outcome.answerAfterGone) {
      return MCPToolError{
          Code::withdrawn,
          gone + ". The question about " + tool + " was answered after the client left; not done." + again, {}};
    }
    return MCPToolError{
        Code::withdrawn,
        gone + ", so the question about " + tool + " was withdrawn unanswered and nothing was done." + again, {}};
  }
  switch (outcome.choice) {
    case ConfirmationChoice::deny:
      // The mode answers before anyone sees the question: saying the user
      // denied it would send the user looking for a prompt that never came.
      if (auto byMode = ConfirmationService::deniedByMode(tool)) return MCPToolError{Code::policyDenied, *byMode, {}};
      return MCPToolError{Code::userRejected, "The user denied " + tool + ".", {}};
    case ConfirmationChoice::expired:
      return MCPToolError{
          Code::timeout, "The confirmation prompt timed out and was denied." + ConfirmationService::noApplicationNote(),
          {}};
    case ConfirmationChoice::emergencyStop:
      // Nobody answered the question: the stop came on while it waited, and
      // "from the confirmation dialog" would send the user looking there.
      if (outcome.stopFoundOn) {
        return MCPToolError{Code::emergencyStop,
                            "The user tripped emergency stop while the question waited, with the keyboard shortcut or "
                            "from the Nurlo app.",
                            {}};
      }
      return MCPToolError{Code::emergencyStop, "The user tripped emergency stop from the confirmation dialog.", {}};
    case ConfirmationChoice::allowOnce:
    case ConfirmationChoice::allowSession:
    case ConfirmationChoice::persist:
      return std::nullopt;
  }
  return std::nullopt;
}

// The tool runs under its own stop source, which the emergency stop requests,
// and so does the caller's stop: the client's cancellation of the call (or of
// the replay that made it).
mcp::CallToolResult runCancellable(const mcp::CallToolParams& call, const ToolCallContext& caller,
                                   const ToolGateway::ToolRunner& runTool) {
  std::stop_source source;
  std::stop_callback cancelled(caller.stop, [&source] { source.request_stop(); });
  ToolCallContext context{caller.sessionID, caller.replaying, source.get_token(), caller.afterOutsideText,
                          caller.judgedPlaces};
  // Names the call among this process's running ones; a counter does, with
  // no random bytes to fetch for every call.
  static std::atomic<uint64_t> calls{0};
  const std::string workID = "call-" + std::to_string(++calls);
  EmergencyStop::shared().registerWork(workID, source);
  mcp::CallToolResult result;
  try {
    result = runTool(call, context);
  } catch (const WorkerPool::Busy&) {
    // Refused before it began: the server's refusal, answered as such.
    EmergencyStop::shared().finishWork(workID);
    throw;
  } catch (const std::exception& failure) {
    result = MCPToolError{Code::executionFailure, failure.what(), {}}.result();
  } catch (...) {
    result = MCPToolError{Code::executionFailure, "the tool failed unexpectedly.", {}}.result();
  }
  EmergencyStop::shared().finishWork(workID);
  return result;
}

}  // namespace

mcp::CallToolResult ToolGateway::run(const mcp::CallToolParams& call) { return run(call, ToolCallContext{}); }

mcp::CallToolResult ToolGateway::run(const mcp::CallToolParams& call, const ToolCallContext& caller) {
  return run(call, caller, [](const mcp::CallToolParams& admitted, const ToolCallContext& context) {
    return executeTool(admitted, context);
  });
}

namespace {

mcp::CallToolResult runChecked(const mcp::CallToolParams& call, const ToolCallContext& caller,
                               const ToolGateway::ToolRunner& runTool, CallState& state) {
  auto& sessions = SessionManager::shared();
  // The caller's own session, never another in its place: a client's call
  // can reach here after its session ended (a DELETE or the idle sweep
  // meanwhile), and the process's current session standing in would lend it
  // that session's grants and let it start a recording nobody could end.
  state.session = sessions.find(caller.sessionID);
  if (!state.session) {
    state.session = std::make_shared<MCPSession>(*caller.sessionID, "unknown");
    state.sessionID = state.session->id;
    // Stopped by the server as its session ended, it is recorded and
    // answered as such a call is; else it is told why it never ran.
    if (caller.stop.stop_requested()) return cancelledBeforeRunning(state, "deny");
    const MCPToolError ended{Code::withdrawn,
                             "the client that asked has gone (its session ended), so " + call.name +
                                 " was not run and nothing was done. Call again from a connected session.",
                             {}};
    // Withdrawn as a question whose client has gone is: nobody chose it, and
    // Activity says so rather than that the tool failed.
    state.withdrawn = true;
    audit(state, "deny", ended.humanMessage(), false, std::nullopt, true);
    return ended.result();
  }
  state.sessionID = state.session->id;

  // A path argument that would read as two places is refused before the
  // context canonicalises it (or a megabyte of it), and so is an
  // application's name longer than a path may be: the context is built
  // without the arguments, which only the audit record then carries.
  auto invalid = PathArguments::problem(call.arguments);
  if (!invalid) invalid = AppNameArguments::problem(call.name, call.arguments);
  auto built = PolicyEngine::context(call.name, invalid ? std::nullopt : call.arguments);
  if (!built) return MCPToolError{Code::unsupportedOperation, "Unknown tool: " + call.name, {}}.result();
  state.context = std::move(*built);
  if (invalid) state.context.arguments = call.arguments;
  state.context.afterOutsideText = caller.afterOutsideText;

  sessions.beginAction(state.session, call.name, appLabel(state.context));
  state.actionBegun = true;
  // Set once here and left for the cursor to fade: it is not cleared at the end.
  setStatus(statusLabel(call.name, call.arguments));

  // Before policy and before any tool: every later step must read the same place.
  if (invalid) return refuse(state, "deny", std::move(*invalid));

  MCPSession session = sessions.snapshot(state.session);
  PolicyDecision decision = PolicyEngine::evaluate(state.context, session);
  if (const MCPToolError* denial = decision.denial()) return refuse(state, "deny", *denial);
  // Policy lets the call go, perhaps once the user allows it: a workflow that
  // cannot run as recorded, or that is not there to delete, fails now,
  // before anyone is asked.
  if (auto refused = answeredBeforeAsking(call, caller)) {
    audit(state, "deny", recordedToolText(*refused), false, std::nullopt, true);
    sessions.endAction(state.session);
    return std::move(*refused);
  }
  const ConfirmationRequest* request = decision.confirmation();
  if (request) {
    // Stopped already (cancelled by its client, or by the server before it
    // began): the user is asked nothing about a call that will never run.
    if (caller.stop.stop_requested()) return cancelledBeforeRunning(state, "confirm");
    if (auto nobody = ConfirmationService::nobodyToAsk(call.name)) {
      return refuse(state, "confirm", {Code::confirmationRequired, std::move(*nobody), {}});
    }
    const auto outcome = ConfirmationService::shared().ask(*request, caller.stop, caller.askerGone);
    // Nobody saw the question, so no answer is recorded: the line says why.
    if (outcome.unput) {
      return refuse(state, "confirm",
                    {Code::confirmationRequired, ConfirmationService::unputRefusal(*outcome.unput, call.name), {}});
    }
    // An answer that came too late to act on is still the one the user gave;
    // a question withdrawn unanswered, or whose wait its client's own
    // cancellation ended, was answered by nobody, and "expired" would say it
    // waited out its time in front of the user.
    const bool cancelled = caller.stop.stop_requested() && !outcome.askerGone;
    const bool unanswered = outcome.askerGone ? !outcome.answerAfterGone
                                              : cancelled && outcome.choice == ConfirmationChoice::expired;
    if (!unanswered) state.confirmation = std::string(toString(outcome.answerAfterGone.value_or(outcome.choice)));
    state.withdrawn = outcome.askerGone;
    // A client that has gone may be seen as cancelling too: what happened
    // to its question is that it was withdrawn.
    if (cancelled) return cancelledBeforeRunning(state, "confirm");
    if (auto refusal = refusalOfChoice(outcome, call.name)) return refuse(state, "confirm", std::move(*refusal));
  }

  if (RuntimeStore::shared().paused()) {
    return refuse(state, "deny",
                  {Code::userCancelled, "The session is paused. Resume it from the Nurlo menu bar.", {}});
  }
  // The policy looked at the stop a moment ago; only the wait for a
  // confirmation gives it time to have been tripped since.
  if (request && EmergencyStop::shared().isActive()) {
    return refuse(state, "deny",
                  {Code::emergencyStop, "Reset it from the menu bar or with Control-Option-Shift-Escape.", {}});
  }

  // A call the client cancelled before it could run never starts.
  if (caller.stop.stop_requested()) return cancelledBeforeRunning(state, "deny");
  // Nor does one that comes as the process ends on a stop signal.
  if (auto ending = EmergencyStop::shared().stoppedForExit()) {
    const std::string words = "Not run: " + *ending + " before the call began, so nothing was done.";
    audit(state, request ? "confirm" : "allow", words, false, std::nullopt, true, true, true);
    sessions.endAction(state.session);
    return TextResult::fail(words);
  }

  ToolCallContext toolCaller{state.sessionID, caller.replaying, caller.stop, caller.afterOutsideText,
                             JudgedPlaces(state.context.namedPlaces, state.context.carried != HiddenCrossing::none)};
  state.admitted = true;
  // From here on a tool that changes things may have: its answer is owed to
  // the client, who could not tell otherwise whether it ran. One that only
  // reads or waits can be asked again at no cost.
  if (state.context.profile.risk != RiskLevel::readOnly) WorkerPool::acting();
  mcp::CallToolResult result = runCancellable(call, toolCaller, runTool);
  // A tool that asked the user itself (the cleanup asks about its plan) is
  // audited with that answer, as a call asked about here is with this one.
  if (result.confirmation) state.confirmation = std::move(result.confirmation);

  std::string text = recordedToolText(result);
  bool fallbackUsed = text.find("fallback_used: true") != std::string::npos;
  auto captureId = WorkflowRecorder::shared().record(call.name, call.arguments, text, toolCaller);
  // The client no longer waits for a call it cancelled; the audit keeps that
  // it ended so, with whatever the tool said by then. A call the server
  // stopped is answered, and audited as the server's stop (one that
  // finished all the same as what it was).
  // Stopped by the server for want of a place to wait, or because its
  // client left while it ran (looked at once, whatever it finds).
  const auto gone = caller.stoppedByServer ? caller.stoppedByServer() : std::nullopt;
  auto stopped = WorkerPool::stoppedFor() ? WorkerPool::stoppedFor() : gone;
  // Or because the process is ending on a stop signal.
  if (auto ending = EmergencyStop::shared().stoppedForExit(); !stopped && ending) {
    stopped = kStoppedByServer + *ending + ", and ended, so the call was stopped where it had got to.";
  }
  if (stopped && result.isError.value_or(false)) {
    audit(state, "allow", kStoppedByServer + text, fallbackUsed, std::move(captureId), true, result.changedNothing,
          true);
    tellStoppedByServer(result, *stopped);
  } else if (caller.stop.stop_requested() && !stopped) {
    audit(state, "allow", kCancelledByClient + text, fallbackUsed, std::move(captureId), true, result.changedNothing);
  } else {
    audit(state, "allow", text, fallbackUsed, std::move(captureId), result.isError.value_or(false),
          result.changedNothing);
  }

  // Only metadata can carry record text: a result without any goes out as it is, uncopied.
  if (!caller.replaying && result.meta) result = resultWithoutRecordText(result);
  sessions.endAction(state.session);
  return result;
}

}  // namespace

mcp::CallToolResult ToolGateway::run(const mcp::CallToolParams& call, const ToolCallContext& caller,
                                     const ToolRunner& runTool) {
  const CallsAtWork::Entry atWork;
  CallState state;
  state.start = Stopwatch::now();
  state.context.tool = call.name;
  // Whatever the call ends with (a refusal, a withdrawn question) is its
  // answer, should its client still read, even when its client left
  // meanwhile: looked at once the answer is made.
  struct Answered {
    const ToolCallContext& caller;
    const CallState& state;
    ~Answered() {
      try {
        if (caller.stoppedByServer && !state.leftToServer) (void)caller.stoppedByServer();
      } catch (...) {
        EscapedFailure::report("answering a tool call");
      }
    }
  } answered{caller, state};
  try {
    return runChecked(call, caller, runTool, state);
  } catch (...) {
    // The tool's own failures are results already; this is the gateway's
    // machinery failing around it, or a question refused unasked while too
    // many calls wait. The call still ends as an audited error.
    MCPToolError failure{Code::executionFailure, "", {}};
    try {
      throw;
    } catch (const WorkerPool::Busy& busy) {
      // Refused before it began: not the tool's failure, and no act.
      failure = {Code::serverBusy, busy.what(), {}};
    } catch (...) {
      EscapedFailure::report("a tool call");
      failure.message = EscapedFailure::describe(std::current_exception());
    }
    const bool busy = failure.code == Code::serverBusy;
    if (state.actionBegun) {
      try {
        audit(state, state.admitted ? "allow" : "deny", failure.humanMessage(), false, std::nullopt,
              state.admitted && !busy, busy);
        SessionManager::shared().endAction(state.session);
      } catch (...) {
        EscapedFailure::report("auditing a failed tool call");
      }
    }
    mcp::CallToolResult result = failure.result();
    result.serverBusy = busy;
    return result;
  }
}

std::vector<std::string> ToolGateway::requiredArguments(std::string_view tool) { return nurlo::requiredArguments(tool); }

std::string recordedToolText(const mcp::CallToolResult& result) {
  if (result.meta && result.meta->is_object()) {
    auto found = result.meta->find(kRecordKey);
    if (found != result.meta->end() && found->is_string() && !found->get<std::string>().empty()) {
      return found->get<std::string>();
    }
  }
  for (const auto& item : result.content) {
    if (item.kind == mcp::Content::Kind::text) return item.text;
  }
  return result.isError.value_or(false) ? "error" : "ok";
}

mcp::CallToolResult resultWithoutRecordText(const mcp::CallToolResult& result) {
  if (!result.meta || !result.meta->is_object() || !result.meta->contains(kRecordKey)) return result;
  mcp::CallToolResult copy = result;
  mcp::Value rest = *result.meta;
  rest.erase(kRecordKey);
  if (rest.empty()) {
    copy.meta.reset();
  } else {
    rest.erase("progressToken");
    copy.meta = std::move(rest);
  }
  return copy;
}

}  // namespace nurlo
