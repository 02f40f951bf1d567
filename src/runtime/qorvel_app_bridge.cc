// The change signal and the snapshot: this process's memory joined with
// what every process leaves in ~/.nurlo.
#include "runtime/qorvel_app_bridge.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "audit/audit_log.h"
#include "config/preferences.h"
#include "config/server_config.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/platform.h"
#include "runtime/client_identity.h"
#include "runtime/client_setup_recovery.h"
#include "runtime/workflow_row_cache.h"
#include "security/emergency_stop.h"
#include "security/shared_runtime_control.h"
#include "security/tool_profiles.h"
#include "session/persistent_grants.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/hidden_characters.h"
#include "support/main_queue.h"
#include "support/number_text.h"
#include "support/unicode_text.h"
#include "workflow/workflow_store.h"

namespace nurlo::QORVELAppBridge {
namespace {

constexpr size_t kAuditRows = 50;
constexpr size_t kSummaryLength = 80;

// The requests this process asked, then those waiting in the mailbox that it
// does not already hold: on a duplicate id the in-process copy wins. They come
// in the order they were asked, soonest expiry first, so a question asked
// later cannot go before one already waiting by the luck of its random id.
// Expiries count in whole seconds, as the mailbox writes them, so either copy
// of a request sorts alike; equal ones go by id, the same on every snapshot.
// The mailbox's are shared with its reader, as it holds them.
std::vector<std::shared_ptr<const ConfirmationRequest>> mergedConfirmations(
    std::vector<ConfirmationRequest> inProcess) {
  std::map<std::string, std::shared_ptr<const ConfirmationRequest>> byID;
  for (ConfirmationRequest& request : inProcess) {
    auto shared = std::make_shared<const ConfirmationRequest>(std::move(request));
    byID[shared->id] = std::move(shared);
  }
  for (auto& request : SharedConfirmationMailbox::pendingShared()) byID.try_emplace(request->id, std::move(request));
  std::vector<std::shared_ptr<const ConfirmationRequest>> merged;
  merged.reserve(byID.size());
  for (auto& [id, request] : byID) merged.push_back(std::move(request));
  auto expirySecond = [](const std::shared_ptr<const ConfirmationRequest>& request) {
    return std::chrono::floor<std::chrono::seconds>(request->expiresAt);
  };
  // Stable over the id order of the table: equal expiries keep it.
  std::ranges::stable_sort(merged, {}, expirySecond);
  return merged;
}

// Cut to `limit` characters, the last of them "…". A long path is often one
// word: going back to a space would leave "Moved…".
std::string cut(const std::string& text, size_t limit) {
  if (UnicodeText::characterCount(text) <= limit) return text;
  return UnicodeText::prefix(text, limit - 1) + "\u2026";
}

// What a row says of a call: the start of its result. A result the
// audit hid says nothing to the user, so the tool's title and its target
// stand in: "Run shell command", "Read text · Bitwarden". Either is cut to
// a row's length whatever the call's target, and a character that would
// show as nothing or turn the row around shows as its mark, as on the
// question that asked about the call.
std::string summaryOf(const AuditRecord& record) {
  const std::string result = UnicodeText::trimmed(record.result);
  const bool hidden = result.empty() || (result.starts_with("[redacted") && result.ends_with("]"));
  if (!hidden) return HiddenCharacters::marked(cut(result, kSummaryLength));
  const std::optional<ToolProfile> profile = ToolProfiles::find(record.tool);
  std::string text = profile ? profile->title : record.tool;
  if (record.target && !record.target->empty()) text += " \u00b7 " + *record.target;
  return HiddenCharacters::marked(cut(text, kSummaryLength));
}

// A question's target and preview are as long as the client's argument:
// the row shares them with the request, so a snapshot of a question that
// waits copies neither.
QORVELUIConfirmation confirmationRow(const std::shared_ptr<const ConfirmationRequest>& shared) {
  const ConfirmationRequest& request = *shared;
  QORVELUIConfirmation row;
  row.id = request.id;
  row.client = request.client;
  row.sessionID = request.sessionID;
  row.tool = request.tool;
  row.target = SharedText(shared, request.target);
  row.effect = request.effect;
  row.risk = std::string(toString(request.risk));
  row.reversible = request.reversible;
  row.preview = SharedText(shared, request.preview);
  // A one-time token is never recorded, whatever the answer.
  row.grantable = request.grantable && !request.grantToken.starts_with("once:");
  row.title = request.title;
  row.why = request.why;
  row.requiresHold = request.requiresHold;
  row.isCode = request.isCode;
  row.persistable = request.persistable;
  return row;
}


QORVELUISession sessionRow(const MCPSession& session) {
  return {session.id,         session.clientName,  session.startedAt,  session.endedAt,
          session.currentApp, session.currentTool, session.actionCount};
}

// The application's own marker serves clients of its listener, which name
// themselves in their sessions; its ancestry says nothing about them.
std::vector<std::string> clientNames(const std::vector<RuntimePresence::Server>& servers) {
  std::vector<std::string> names;
  for (const RuntimePresence::Server& server : servers) {
    if (server.role == RuntimePresence::Role::application) continue;
    std::optional<std::string> client;
    if (server.clientName) client = ClientSetupRecovery::clientIDForReportedName(*server.clientName);
    if (!client) client = ClientIdentity::id(server.pid);
    // One the set-up does not know goes by the name it reported, as a client
    // of the application's own listener does.
    if (!client && server.clientName && !server.clientName->empty() && *server.clientName != "unknown") {
      client = *server.clientName;
    }
    if (client) names.push_back(std::move(*client));
  }
  return names;
}

}  // namespace

QORVELUIAudit auditRow(const AuditRecord& record) {
  QORVELUIAudit row;
  const double seconds = static_cast<double>(record.timestamp.time_since_epoch().count());
  row.id = NumberText::decimal(seconds) + "-" + record.tool + "-" + std::to_string(record.durationMs);
  row.at = record.timestamp;
  row.tool = record.tool;
  row.summary = summaryOf(record);
  row.app = record.target;
  row.client = record.client;
  row.risk = record.risk;
  row.result = record.policy;
  row.fallback = record.fallbackUsed;
  row.policy = record.policy;
  row.verification = record.verification;
  row.captureId = record.captureId;
  row.confirmation = record.confirmation;
  row.failed = record.error;
  row.withdrawn = record.withdrawn;
  row.stoppedByServer = record.stoppedByServer;
  row.notRun = record.notRun;
  row.cancelledByClient = record.cancelledByClient;
  return row;
}

ChangeToken subscribeToChanges(std::function<void()> observer) {
  // The store calls its observers before a change; posting lets this one
  // read the state after it.
  return RuntimeStore::shared().subscribe([observer = std::move(observer)] { MainQueue::post(observer); });
}

void unsubscribeFromChanges(ChangeToken token) { RuntimeStore::shared().unsubscribe(token); }

QORVELUIState snapshot() {
  auto& sessions = SessionManager::shared();
  // Reading the state starts nothing: with no session of its own yet the
  // application names no client.
  auto current = sessions.existingCurrent();
  const PolicySettings policy = activeConfig().policy;
  const std::vector<AuditRecord> records = AuditLog::shared().recentFromDisk(kAuditRows);
  const std::vector<RuntimePresence::Server> servers = RuntimePresence::runningServers();
  RuntimeStore::State store = RuntimeStore::shared().state();

  QORVELUIState state;
  state.activeClientNames = clientNames(servers);
  state.transport = store.transport;
  state.httpEndpoint = store.httpEndpoint;
  state.httpNoPath = store.httpNoPath;
  state.emergencyStop = EmergencyStop::shared().isActive() || SharedRuntimeControl::emergencyStopActive();
  state.paused = store.paused;
  state.currentTool = store.currentTool;
  state.currentApp = store.currentApp;

  if (current) {
    const MCPSession session = sessions.snapshot(current);
    state.clientName = session.clientName;
    state.sessionID = session.id;
    state.actionCount = session.actionCount;
  }

  state.shellEnabled = policy.shellEnabled;
  state.audioEnabled = policy.audioEnabled;
  state.coordinateInputEnabled = policy.coordinateInputEnabled;
  state.screenshotsEnabled = policy.screenshotsEnabled;
  state.compactReadTextEnabled = CompactReadTextPreference::isEnabled();
  state.autoAcceptCookiesEnabled = AutoAcceptCookiesPreference::isEnabled();
  state.accessibilityGranted = platform().accessibility().isProcessTrusted(false);
  state.screenRecordingGranted = platform().screenCapture().preflightAccess();
  state.allowedApps = policy.allowedApps;
  state.blockedApps = policy.blockedApps;
  state.protectedApps = policy.protectedApps;
  state.allowedPaths = policy.allowedPaths;
  state.protectedPaths = policy.protectedPaths;

  if (current) state.sessionGrants = sessions.grantTokens(state.sessionID);
  state.persistentGrants = PersistentGrants::shared().tokens();
  for (const MCPSession& each : sessions.all()) {
    if (current && each.id == state.sessionID) continue;  // the application itself, not a client
    state.sessions.push_back(sessionRow(each));
    // A client of the listener is connected while its session is open; the
    // on-device assistant is listed apart.
    if (!each.endedAt && !each.clientName.empty() && each.clientName != "unknown" &&
        each.clientName != kAssistantClientName) {
      state.listenerClientNames.push_back(each.clientName);
    }
  }
  for (const auto& request : mergedConfirmations(std::move(store.pendingConfirmations))) {
    state.confirmations.push_back(confirmationRow(request));
  }
  for (const AuditRecord& record : records) state.audit.push_back(auditRow(record));

  auto& workflows = WorkflowStore::shared();
  // Saved workflows and pending captures are held as the summaries their
  // rows show, read a few megabytes a snapshot, the latest first, so that no
  // one snapshot holds the window for a whole folder: the saved one at its
  // bound is read in four.
  constexpr size_t kSavedReadBudget = 16 * 1024 * 1024;
  state.workflows = WorkflowRowCache::shared().rows(workflows.savedSummaries(kSavedReadBudget), false);
  constexpr size_t kPendingReadBudget = 2 * 1024 * 1024;
  state.pendingWorkflows = WorkflowRowCache::shared().rows(workflows.pendingSummaries(kPendingReadBudget), true);

  state.serverRunning = !servers.empty() || store.serverRunning;
  return state;
}

}  // namespace nurlo::QORVELAppBridge
