// The one facade through which the menu-bar application, which runs the
// server core in its own process, reads that core's state as plain
// snapshots and drives it: the change signal and snapshot, the controls
// (pause, emergency stop, reload, confirmation answers, preferences,
// permissions), the folder overview, and tool calls without a transport.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "audit/audit_record.h"
#include "runtime/qorvel_ui_state.h"

namespace nurlo::QORVELAppBridge {

// ---- reading the state

// The change signal: the observer is called on the main queue after each
// change of the runtime store and each change note (sessions, workflows,
// confirmations). It carries nothing; the observer takes a fresh snapshot.
using ChangeToken = uint64_t;
ChangeToken subscribeToChanges(std::function<void()> observer);
void unsubscribeFromChanges(ChangeToken token);

// The whole state, read from this process and from ~/.nurlo. Never fails:
// a source that cannot be read contributes empty values. Starts the current
// session when there is none and deletes the markers of dead servers.
QORVELUIState snapshot();
// One audit line as the snapshot lists it.
QORVELUIAudit auditRow(const AuditRecord& record);

// ---- workflows

// Replays the saved workflow (id or exact name) on a thread of its own and
// returns at once; the run shows in a later snapshot's history and result.
// Its calls are marked as a replay, so nothing of it is captured. Nothing
// keeps a handle to it: two calls run two replays, and only the emergency
// stop ends one early.
void runWorkflow(const std::string& id);

// Each runs one store operation and answers with its reply (failures
// included), then signals the change, also after a failure. Workflows are
// named by id or exact name.
// "Daily" is not a schedule: the kind is a raw value, matched exactly, and
// an unknown one changes and signals nothing.
std::string setWorkflowSchedule(const std::string& id, const std::string& kind,
                                std::optional<std::chrono::system_clock::time_point> startAt,
                                std::optional<double> every);
std::string renameWorkflow(const std::string& id, const std::string& name);
// The document, its run log and its last result.
std::string deleteWorkflow(const std::string& id);
// Stores the value as plain text under the key of that step (1-based),
// adding the key when missing; the reply names the old and new value and
// warns when the old one was redacted at recording time. A failed save
// replies with its failure alone.
std::string setWorkflowArgument(const std::string& id, int64_t step, const std::string& key,
                                const std::string& value);
std::string moveWorkflowStep(const std::string& id, int64_t step, int64_t to);
std::string deleteWorkflowStep(const std::string& id, int64_t step);
// The three lists run in parallel, oldest entry first; a capture id is empty
// for an entry without one.
std::string createWorkflowFromActivity(const std::optional<std::string>& name, const std::vector<std::string>& tools,
                                       const std::vector<std::string>& captureIds,
                                       const std::vector<std::chrono::system_clock::time_point>& timestamps);
std::string mergeWorkflows(const std::vector<std::string>& ids, const std::optional<std::string>& name);
std::string acceptPendingWorkflow(const std::string& id);
std::string discardPendingWorkflow(const std::string& id);

// ---- controls

void pause();
void resume();
// Trips the stop everywhere (marker, this process's calls), sends SIGTERM to
// every other worker with a marker, and clears this process's pause.
void emergencyStop();
void resetEmergencyStop();
// Asks every other worker to exit so its client starts a fresh one; returns
// the sentence for the user.
std::string reloadMCPClients();
// "once", "session" and "persistent" allow for that lifetime (exact text);
// anything else, or none, denies. Settles the request whichever process
// asked it. An id that is not a UUID writes nothing.
void answer(const std::string& id, const std::optional<std::string>& lifetime);
void endSessions();

void openPrivacySettings();
void openScreenRecordingSettings();
// Both may show the system's prompt; each says whether the permission is
// held now.
bool requestAccessibilityPermission();
bool requestScreenRecordingPermission();
void openConfigFolder();
// ~/.nurlo/config.json, whatever file a set environment variable makes the
// servers read.
std::string configFilePath();

void setCompactReadText(bool enabled);
void setAutoAcceptCookies(bool enabled);

// The protected paths (configured and built in), then the allowed roots.
std::vector<QORVELUIFolderRule> folderRules();
// Why the path is protected, judged by the built-in entry its path ends
// with; none when that entry states no reason, or none matches.
std::optional<std::string> protectionReason(const std::string& path);

// ---- tools

// The client name under which the application's own tool calls run, in a
// session of their own.
inline constexpr const char* kAssistantClientName = "Apple Intelligence";
// The application's own session, under which the flows it replays ask and
// act; it is not a client, so the snapshot leaves it out of the sessions.
inline constexpr const char* kApplicationClientName = "Nurlo";

// Runs one tool through the gateway exactly as a client's tools/call would
// (policy, confirmation, pause, emergency stop, audit) and returns its text:
// the answer, or the refusal or failure message. Blocks until the call ends,
// which may include waiting for the user's confirmation: never call it on
// the main thread. An empty object runs the tool without arguments; a value
// that is not an object, or holds what JSON cannot carry (a number that is
// not finite, text that is not UTF-8), is refused without running anything.
std::string callTool(const std::string& name, const nlohmann::json& arguments);
// The same for the on-device assistant's call chosen after its model read
// text from outside (a window's, a web page's): policy asks the user before
// anything that acts, and no grant answers in the user's place.
std::string callTool(const std::string& name, const nlohmann::json& arguments, bool afterOutsideText);
// Ends what the user granted the assistant's session for the session: the
// assistant calls it when an exchange ends, so an "allow for this session"
// given in one exchange covers nothing in the next.
void endAssistantExchange();
// The same with the arguments as JSON object text; empty text and "{}" run
// the tool without arguments.
std::string callToolWithArgumentsJSON(const std::string& name, std::string_view argumentsJSON);

// Every tool the server declares, in catalogue order, excluded ones included.
std::vector<std::string> toolNames();

struct ToolSummary {
  std::string title;
  std::string risk;    // the risk level's case name
  std::string domain;  // the first capability the tool declares, or "general"
  bool enabled = true;  // false when the configuration turns it off
  bool operator==(const ToolSummary&) const = default;
};
std::optional<ToolSummary> toolSummary(const std::string& name);

// One line per advertised tool: "name" or "name: title".
std::string toolCatalogLines();

// The version the MCP server object reports.
std::string version();

}  // namespace nurlo::QORVELAppBridge
