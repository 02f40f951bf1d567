/*
 * Turns the runtime's QORVELUI values into the kit models the dashboard shows. Each function
 * builds a fresh value from its arguments and changes nothing shared, so calls need no order among
 * themselves; confirmation takes the process's client as an argument instead of building it. Risk
 * and result words go through Rules, and ids through identifier or Uuid::stable, which let a row
 * be recognised at the next refresh. Where a text is empty or unknown, a fixed fallback is chosen
 * here.
 */
#include "app/live_agent_service/snapshot_conversion.h"

#include <algorithm>
#include <map>

#include "confirmation/confirmation_choice.h"
#include "kit/agent_service_rules.h"
#include "kit/workflow_run_trigger.h"
#include "kit/workflow_schedule_kind.h"
#include "runtime/client_setup_recovery.h"

namespace nurlo::SnapshotConversion {
namespace {

namespace Rules = kit::AgentServiceRules;

// Gives 0 to 15, or -1 for any other character: 'b' is 'b' - 'a' + 10 = 11. parseUuid refuses the
// text on the negative value.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes just the dashed form of 36 characters, in groups of 8, 4, 4, 4 and 12 digits. Braces,
// spaces or missing dashes give nullopt, and identifier then makes its id another way.
std::optional<kit::Uuid> parseUuid(const std::string& text) {
  if (text.size() != 36) return std::nullopt;
  kit::Uuid uuid;
  // Next byte to fill. 36 characters less 4 dashes are 32 digits, so a text read to its end fills
  // exactly 16 bytes.
  size_t byte = 0;
  for (size_t i = 0; i < text.size();) {
    // Every group has an even length, so steps of two land exactly on each dash: 0 to 8, 9 to 13,
    // 14 to 18, 19 to 23. The last group runs from 24 to 36, the end.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hexDigit(text[i]);
    // Stays inside the text: the last pair starts at 34, so the furthest index read is 35.
    const int low = hexDigit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "3f" gives 3 * 16 + 15 = 63.
    uuid.bytes[byte++] = static_cast<uint8_t>(high * 16 + low);
    i += 2;
  }
  return uuid;
}

// The pointer belongs to the caller's string and is good only while that string lives unchanged,
// so don't pass a temporary and keep the result.
const char* orNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

// Gathers the facts and leaves their ranking to Rules. Of the tool it passes on only that one is
// running, not which.
kit::AgentStatus status(const QORVELUIState& state) {
  return Rules::status(state.emergencyStop, state.confirmations.size(), state.paused, state.currentTool.has_value());
}

kit::MCPClient processClient(const QORVELUIState& state) {
  kit::MCPClient client;
  client.id = state.sessionID;
  client.name = state.clientName;
  // substr takes at most 8 characters, and a shorter id whole. With transport "stdio" and id
  // "4f2a91c07e" the line ends in "session 4f2a91c0".
  client.detail = state.transport + " \u00b7 session " + state.sessionID.substr(0, 8);
  // The server's flag alone decides the state; the sessions in the snapshot are not looked at.
  if (state.serverRunning) client.state = kit::MCPClient::Connected{};
  else client.state = kit::MCPClient::ConfiguredOffline{};
  return client;
}

// The reported name serves as the id too, so a client that reports the same name again gets the
// same row id.
kit::MCPClient reportedClientRow(const std::string& reportedName) {
  kit::MCPClient row;
  row.id = reportedName;
  row.name = reportedName;
  row.detail = "Connected now";
  row.state = kit::MCPClient::Connected{};
  row.configurable = false;
  return row;
}

kit::MCPClient assistantRow(bool available, const std::string& statusLine) {
  kit::MCPClient row;
  row.id = "apple-intelligence";
  row.name = "Apple Intelligence";
  // Set up by the environment the app starts in: nothing in the app turns it
  // on, so its row offers nothing to press, and its status line says how.
  row.configurable = false;
  if (available) {
    row.detail = "On this Mac \u00b7 Live";
    row.state = kit::MCPClient::Connected{};
  } else {
    // The status line is read only while the assistant is unavailable, and an empty one is
    // replaced so that the row still says something.
    row.detail = statusLine.empty() ? "Not available" : statusLine;
    row.state = kit::MCPClient::NotConfigured{};
  }
  return row;
}

// Text in any form gets an id, so callers have no failure to handle.
kit::Uuid identifier(const std::string& text) {
  if (auto parsed = parseUuid(text)) return *parsed;
  return kit::Uuid::stable(text);
}

// One row for each session, ended ones included, in the snapshot's order. Status, transport and
// grants belong to the snapshot as a whole, so every row repeats them.
std::vector<kit::SessionSnapshot> sessions(const QORVELUIState& state) {
  const kit::AgentStatus overall = status(state);
  std::vector<kit::SessionSnapshot> rows;
  rows.reserve(state.sessions.size());
  for (const QORVELUISession& session : state.sessions) {
    kit::SessionSnapshot row;
    row.id = identifier(session.id);
    // The client keeps the session's id as plain text, while the row's own id is the Uuid made
    // from it.
    row.client.id = session.id;
    row.client.name = session.clientName;
    row.client.detail = state.transport;
    if (session.endedAt) row.client.state = kit::MCPClient::ConfiguredOffline{};
    else row.client.state = kit::MCPClient::Connected{};
    row.startedAt = session.startedAt;
    row.endedAt = session.endedAt;
    row.controlledApp = session.controlledApp;
    row.currentActionLabel = session.currentTool ? session.currentTool : state.currentTool;
    row.actionCount = session.actionCount;
    row.coordinateFallbacks = 0;
    row.status = overall;
    // The id is made from session and grant together, since the same grant appears under every
    // session: "s1/Click" and "s2/Click" stay two entries, and each keeps its id at the next
    // refresh.
    for (const std::string& grant : state.sessionGrants) {
      row.grants.push_back(
          {kit::Uuid::stable(session.id + "/" + grant), grant, grant, kit::Grant::Lifetime::session});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The first test that matches wins, so the order of the tests is the rule. A record with both
// failed and stoppedByServer set reads stopped, because the stop is tested first. Only a record
// that passes every test is judged by its result text.
kit::ActivityEntry::Result activityResult(const QORVELUIAudit& record) {
  // Nothing was asked or done, whatever policy made of it.
  if (record.notRun) return kit::ActivityEntry::Result::notRun;
  // Whatever answer came, nobody chose what became of the call.
  if (record.withdrawn) return kit::ActivityEntry::Result::withdrawn;
  // A question its own client took back while it waited: nobody answered.
  if (record.cancelledByClient && record.policy == "confirm" && !record.confirmation) {
    // With an answer on record the same cancellation goes on to the tests below: after "deny" it
    // reads blocked, after an allowing answer stopped.
    return kit::ActivityEntry::Result::withdrawn;
  }
  // A call refused at the confirmation reads "confirm" in its policy text;
  // the answer tells that it never ran.
  if (record.confirmation) {
    // An answer text that can't be read counts as allowOnce, so it blocks nothing here and the
    // later tests decide.
    switch (confirmationChoiceFrom(*record.confirmation).value_or(ConfirmationChoice::allowOnce)) {
      case ConfirmationChoice::deny:
      case ConfirmationChoice::expired:
      case ConfirmationChoice::emergencyStop:
        return kit::ActivityEntry::Result::blocked;
      default:
        break;
    }
  }
  // Recorded as an error too, as the client was told; but the tool was
  // stopped, by the server or by its own client, not failing.
  if (record.stoppedByServer || record.cancelledByClient) return kit::ActivityEntry::Result::stopped;
  if (record.failed) return kit::ActivityEntry::Result::failed;
  return Rules::activityResult(record.result);
}

std::vector<kit::ActivityEntry> activity(const std::vector<QORVELUIAudit>& records) {
  std::map<std::string, size_t> seen;
  std::vector<kit::ActivityEntry> entries;
  entries.reserve(records.size());
  for (const QORVELUIAudit& record : records) {
    // A text not seen before starts at 0 in the map, and the count goes up after it is read, so
    // the first record gets 0 and the next with the same text 1.
    const size_t occurrence = seen[record.id]++;
    kit::ActivityEntry entry;
    // Three records with the text "a" are named "a", "a#2" and "a#3" before the Uuid is made.
    entry.id = kit::Uuid::stable(occurrence == 0 ? record.id : record.id + "#" + std::to_string(occurrence + 1));
    entry.at = record.at;
    entry.kind = Rules::activityKind(record.result, record.fallback, record.tool);
    entry.tool = record.tool;
    entry.summary = record.summary;
    entry.app = record.app;
    entry.client = record.client;
    entry.risk = Rules::activityRisk(record.risk);
    entry.result = activityResult(record);
    entry.usedCoordinateFallback = record.fallback;
    entry.verification = record.verification;
    entry.policyExplanation = record.policy;
    entry.details = {{"Tool", record.tool}, {"Policy", record.policy}};
    entry.captureId = record.captureId;
    entries.push_back(std::move(entry));
  }
  // Turned round only after the ids are made. Counted from the newest, each arrival would take the
  // plain text and shift the ids of the older records that share it.
  std::reverse(entries.begin(), entries.end());
  return entries;
}

// The parameter hides the function of the same name in here; the caller builds that client and
// passes it in.
kit::ConfirmationRequest confirmation(const QORVELUIConfirmation& request, const kit::MCPClient& processClient) {
  kit::ConfirmationRequest card;
  card.id = identifier(request.id);
  card.sessionID = request.sessionID;
  if (request.client.empty()) {
    card.client = processClient;
  } else {
    // A name the set-up knows gives that client's id; any other name stands as its own id.
    card.client.id = ClientSetupRecovery::clientIDForReportedName(request.client).value_or(request.client);
    card.client.name = request.client;
    card.client.state = kit::MCPClient::Connected{};
  }
  // The first text that isn't empty wins: title, then effect, then a question made from the tool,
  // such as "Allow Click?".
  if (const char* title = orNull(request.title)) card.title = title;
  else if (const char* effect = orNull(request.effect)) card.title = effect;
  else card.title = "Allow " + request.tool + "?";
  // Without a title, a request with an effect shows that effect as both title and action.
  card.action = request.effect.empty() ? request.tool : request.effect;
  card.target = request.target.str();
  card.risk = Rules::activityRisk(request.risk);
  card.isReversible = request.reversible;
  if (!request.preview.empty()) card.preview = request.preview.str();
  // A Shell request counts as code even when it doesn't say so itself.
  card.isCode = request.isCode || request.tool == "Shell";
  card.why = request.why.empty() ? "This action needs your approval before it runs." : request.why;
  card.policy = "Risk " + request.risk;
  card.grantable = request.grantable;
  // Set only when the request can be both granted and kept; otherwise it stays at its default.
  if (request.grantable && request.persistable) card.permanentScope = "this tool on " + request.target.str();
  // Reads card.risk, so it must come after the risk is set above. High risk that can't be undone
  // needs a hold even if the request asks for none; high risk that can be undone needs one only if
  // it asks.
  card.requiresHold = request.requiresHold || (card.risk == kit::RiskLevel::high && !request.reversible);
  return card;
}

std::vector<kit::SystemPermission> permissions(const QORVELUIState& state, SpeechAuthorizationStatus speech) {
  using State = kit::SystemPermission::State;
  // Stays denied for every status but the two tested below. The other two permissions come as
  // plain flags, so only speech can read as not requested.
  State speechState = State::denied;
  if (speech == SpeechAuthorizationStatus::authorized) speechState = State::granted;
  if (speech == SpeechAuthorizationStatus::notDetermined) speechState = State::notRequested;
  return {
      {"ax", "Accessibility", "person.crop.circle", true, state.accessibilityGranted ? State::granted : State::denied,
       "Accessibility lets your assistant see and operate other apps you already have open \u2014 for example "
       "clicking a button in Safari after you approve the action.",
       "Naming and acting on elements.", "nothing works at all.",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"},
      {"screen", "Screen Recording", "rectangle.inset.filled", false,
       state.screenRecordingGranted ? State::granted : State::denied,
       "Screen Recording is used only when you or your assistant takes a screenshot \u2014 for example to show the "
       "assistant what is currently on the display.",
       "The Screenshot tool.", "the agent reads the accessibility tree instead.",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture"},
      {"speech", "Speech Recognition", "mic", false, speechState,
       "Speech Recognition transcribes system audio on this Mac only when you turn that feature on \u2014 for "
       "example to summarise a meeting playing through the speakers.",
       "On-device transcription when audio is enabled.", "audio tools stay unavailable.",
       "x-apple.systempreferences:com.apple.preference.security?Privacy_SpeechRecognition"},
  };
}

kit::ToolDescriptor tool(const std::string& name, const QORVELAppBridge::ToolSummary& summary) {
  // The risk words whose tools get the rule never. The match is exact, so a word missing here gets
  // always: a new risk level asks until it is added. The descriptor's risk comes from the same
  // word but through Rules, so a new word concerns both places.
  static constexpr std::string_view kUnconfirmed[] = {"readOnly", "low", "reversible", "dataChanging", "medium"};
  kit::ToolDescriptor descriptor;
  descriptor.name = name;
  descriptor.domain = summary.domain;
  descriptor.summary = summary.title;
  descriptor.risk = Rules::activityRisk(summary.risk);
  descriptor.isEnabled = summary.enabled;
  const bool unconfirmed = std::ranges::find(kUnconfirmed, summary.risk) != std::end(kUnconfirmed);
  descriptor.rule = unconfirmed ? kit::ToolDescriptor::Rule::never : kit::ToolDescriptor::Rule::always;
  descriptor.existsInEngine = true;
  return descriptor;
}

kit::FolderRule folder(const QORVELUIFolderRule& rule) {
  return {rule.path, rule.isProtected ? kit::FolderRule::Kind::protected_ : kit::FolderRule::Kind::allowed,
          rule.isBuiltIn, rule.reason};
}

// The two counts are taken as the workflow states them, not counted again from the steps converted
// here.
kit::WorkflowSnapshot workflowSnapshot(const QORVELUIWorkflow& workflow) {
  std::vector<kit::WorkflowStepSnapshot> steps;
  steps.reserve(workflow.steps.size());
  for (const QORVELUIWorkflowStep& step : workflow.steps) {
    kit::WorkflowStepSnapshot converted{step.number, step.plainLanguage, step.call, step.isCoordinateDependent, {}};
    for (const QORVELUIWorkflowArgument& argument : step.arguments) {
      // Nothing is redacted at this point: value and flag pass through as the workflow holds them.
      converted.arguments.push_back({argument.key, argument.value, argument.isRedacted});
    }
    steps.push_back(std::move(converted));
  }
  std::optional<kit::WorkflowResultSnapshot> lastResult;
  if (const auto& result = workflow.lastResult) {
    lastResult = kit::WorkflowResultSnapshot{result->at, result->succeeded, result->stepNumber, result->stepTool,
                                             result->text};
  }
  // A schedule kind that can't be read becomes off; the other schedule fields are passed on
  // unchanged.
  kit::WorkflowScheduleSnapshot schedule{
      kit::workflowScheduleKindFrom(workflow.schedule.kind).value_or(kit::WorkflowScheduleKind::off),
      workflow.schedule.isEnabled, workflow.schedule.nextRunAt, workflow.schedule.lastRunAt,
      workflow.schedule.customInterval};
  std::vector<kit::WorkflowRunSnapshot> runs;
  runs.reserve(workflow.runs.size());
  for (const QORVELUIWorkflowRun& run : workflow.runs) {
    // Any trigger text other than "manual" and "scheduled" counts as a client's run.
    kit::WorkflowRunTrigger trigger = kit::WorkflowRunTrigger::client;
    if (run.trigger == "manual") trigger = kit::WorkflowRunTrigger::manual;
    else if (run.trigger == "scheduled") trigger = kit::WorkflowRunTrigger::scheduled;
    runs.push_back({run.at, run.succeeded, run.stepNumber, run.stepTool, trigger, run.durationMs, run.text});
  }
  return kit::WorkflowSnapshot(workflow.id, workflow.name, workflow.createdAt, workflow.stepCount,
                               workflow.coordinateDependentCount, std::move(steps), workflow.capturedFrom,
                               workflow.resultStep, std::move(lastResult), std::move(schedule), std::move(runs));
}

}  // namespace nurlo::SnapshotConversion
