#include "gateway/tool_gateway.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

#include "audit/audit_log.h"
#include "audit/audit_redactor.h"
#include "config/server_config.h"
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
  // What policy made of it, once it has: "allow", or "confirm" until the
  // user's answer lets it run.
  std::string policy = "allow";
  // Its question is about to be put, or waits.
  bool asking = false;
};

// What the line says of the call besides its texts.
struct Marks {
  bool failed = false;
  bool unchanged = false;
  bool stoppedByServer = false;
  bool notRun = false;
  bool cancelledByClient = false;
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
           std::optional<std::string> captureId, Marks marks = {}) {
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
  record.error = marks.failed;
  record.unchanged = marks.unchanged;
  record.withdrawn = call.withdrawn;
  record.stoppedByServer = marks.stoppedByServer;
  record.notRun = marks.notRun;
  record.cancelledByClient = marks.cancelledByClient;
  AuditLog::shared().record(std::move(record));
}

mcp::CallToolResult refuse(const CallState& call, const std::string& policy, MCPToolError error, Marks marks = {}) {
  audit(call, policy, error.humanMessage(), false, std::nullopt, marks);
  mcp::CallToolResult result = error.result();
  if (call.actionBegun) SessionManager::shared().endAction(call.session);
  return result;
}

// The answer nobody waits for any more: its client cancelled the call.
mcp::CallToolResult cancelledByClient(CallState& call, const std::string& text, Marks marks) {
  call.leftToServer = true;
  marks.cancelledByClient = true;
  audit(call, call.policy, kCancelledByClient + text, false, std::nullopt, marks);
  if (call.actionBegun) SessionManager::shared().endAction(call.session);
  return MCPToolError{Code::userCancelled, "The client cancelled this call.", {}}.result();
}

// A call that will never begin, whatever policy made of it: nothing was
// asked or done. The server stopped it (its client gone, its session
// ended), and answers it so should its client still read; or its own client
// cancelled it, and is answered nothing. None when neither holds (a
// question's asker gone as it was about to be put, for a caller that
// answers for itself).
std::optional<mcp::CallToolResult> notBegun(CallState& call, const ToolCallContext& caller) {
  const auto why = caller.stoppedBeforeItBegan ? caller.stoppedBeforeItBegan() : std::nullopt;
  if (!why && !caller.stop.stop_requested()) return std::nullopt;
  if (!why) return cancelledByClient(call, "it never ran.", {.unchanged = true, .notRun = true});
  call.leftToServer = true;
  const std::string text =
      call.asking ? "Not asked: " + *why + " before the question could be put. Nothing was asked or done."
                  : "Not run: " + *why + " before the call began. Nothing was done.";
  audit(call, call.policy, text, false, std::nullopt, {.unchanged = true, .stoppedByServer = true, .notRun = true});
  if (call.actionBegun) SessionManager::shared().endAction(call.session);
  return MCPToolError{Code::withdrawn, text, {}}.result();
}

// "allow", "confirm" or "deny", as the decision is.
std::string policyOf(const PolicyDecision& decision) {
  if (decision.denial()) return "deny";
  return decision.confirmation() ? "confirm" : "allow";
}

// Whether a question the decision asks for would be put before the user,
// rather than answered at once by the mode.
bool asks(const PolicyDecision& decision) {
  return decision.confirmation() && activeConfig().policy.confirmationMode == ConfirmationMode::prompt;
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
  const bool sessionEnded = !state.session;
  if (sessionEnded) state.session = std::make_shared<MCPSession>(*caller.sessionID, "unknown");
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

  if (sessionEnded) {
    // Nothing is begun for it, but its line says what policy made of it.
    const PolicyDecision decision = PolicyEngine::evaluate(state.context, *state.session);
    state.policy = invalid ? "deny" : policyOf(decision);
    state.asking = !invalid && asks(decision);
    // Stopped by the server as its session ended, it is recorded and
    // answered as such a call is; else it is told why it never ran.
    if (caller.stop.stop_requested()) return std::move(*notBegun(state, caller));
    const MCPToolError ended{Code::withdrawn,
                             "the client that asked has gone (its session ended), so " + call.name +
                                 " was not run and nothing was done. Call again from a connected session.",
                             {}};
    // Withdrawn as a question whose client has gone is: nobody chose it.
    state.withdrawn = true;
    audit(state, state.policy, ended.humanMessage(), false, std::nullopt, {.unchanged = true, .notRun = true});
    return ended.result();
  }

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
    audit(state, "deny", recordedToolText(*refused), false, std::nullopt, {.failed = true});
    sessions.endAction(state.session);
    return std::move(*refused);
  }
  const ConfirmationRequest* request = decision.confirmation();
  state.policy = policyOf(decision);
  // A call that comes as the process ends on a stop signal never starts, and
  // nobody is asked about it.
  const auto notRunAsTheProcessEnds = [&](const std::string& ending) {
    const std::string words = "Not run: " + ending + " before the call began. Nothing was done.";
    state.leftToServer = true;
    audit(state, state.policy, words, false, std::nullopt,
          {.unchanged = true, .stoppedByServer = true, .notRun = true});
    sessions.endAction(state.session);
    return MCPToolError{Code::withdrawn, words, {}}.result();
  };
  if (request) {
    state.asking = asks(decision);
    if (auto ending = EmergencyStop::shared().stoppedForExit()) return notRunAsTheProcessEnds(*ending);
    // Stopped already (cancelled by its client, or by the server before it
    // began): the user is asked nothing about a call that will never run.
    if (caller.stop.stop_requested()) return std::move(*notBegun(state, caller));
    // Nobody saw the question, so no answer is recorded: the line says why,
    // and that nothing was done.
    if (auto nobody = ConfirmationService::nobodyToAsk(call.name)) {
      return refuse(state, "confirm", {Code::confirmationRequired, std::move(*nobody), {}},
                    {.unchanged = true, .notRun = true});
    }
    const auto outcome = ConfirmationService::shared().ask(*request, caller.stop, caller.askerGone);
    if (outcome.unput) {
      return refuse(state, "confirm",
                    {Code::confirmationRequired, ConfirmationService::unputRefusal(*outcome.unput, call.name), {}},
                    {.unchanged = true, .notRun = true});
    }
    // Its asker gone, or the process ending, before the question was put:
    // stopped before it began.
    if (outcome.notPut) {
      if (auto ending = EmergencyStop::shared().stoppedForExit()) return notRunAsTheProcessEnds(*ending);
      if (auto stopped = notBegun(state, caller)) return std::move(*stopped);
    }
    state.asking = false;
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
    // to its question is that it was withdrawn. One that cancelled the call
    // took its question back.
    if (cancelled) return cancelledByClient(state, "it never ran.", {.unchanged = true});
    if (auto refusal = refusalOfChoice(outcome, call.name)) return refuse(state, "confirm", std::move(*refusal));
    state.policy = "allow";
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

  // One that comes as the process ends on a stop signal never starts: asked
  // first, since the ending stops every call as it registers, and that is
  // no cancellation of its client's.
  if (auto ending = EmergencyStop::shared().stoppedForExit()) return notRunAsTheProcessEnds(*ending);
  // A call stopped before it could run (by its client, or by the server as
  // its client left) never starts.
  if (caller.stop.stop_requested()) return std::move(*notBegun(state, caller));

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
  auto captureId =
      WorkflowRecorder::shared().record(call.name, call.arguments, text, toolCaller, state.context.isSecureField);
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
    audit(state, "allow", kStoppedByServer + text, fallbackUsed, std::move(captureId),
          {.failed = true, .unchanged = result.changedNothing, .stoppedByServer = true});
    tellStoppedByServer(result, *stopped);
  } else if (caller.stop.stop_requested() && !stopped) {
    audit(state, "allow", kCancelledByClient + text, fallbackUsed, std::move(captureId),
          {.failed = true, .unchanged = result.changedNothing, .cancelledByClient = true});
  } else {
    audit(state, "allow", text, fallbackUsed, std::move(captureId),
          {.failed = result.isError.value_or(false), .unchanged = result.changedNothing});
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
      // Stopped as it came to wait or ask (its client gone, its session
      // ended, or cancelled by its client): it never began, and is told so,
      // never that the server is busy.
      if (state.actionBegun && caller.stop.stop_requested()) {
        try {
          if (auto stopped = notBegun(state, caller)) return std::move(*stopped);
        } catch (...) {
          EscapedFailure::report("auditing a tool call that never began");
        }
      }
      // Refused before it began: not the tool's failure, and no act.
      failure = {Code::serverBusy, busy.what(), {}};
    } catch (...) {
      EscapedFailure::report("a tool call");
      failure.message = EscapedFailure::describe(std::current_exception());
    }
    const bool busy = failure.code == Code::serverBusy;
    if (state.actionBegun) {
      try {
        // A busy refusal keeps the policy the call got.
        audit(state, busy ? state.policy : (state.admitted ? "allow" : "deny"), failure.humanMessage(), false,
              std::nullopt, {.failed = state.admitted && !busy, .unchanged = busy, .notRun = busy});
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
