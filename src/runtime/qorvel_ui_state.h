// The plain values through which the application sees the server core: one
// snapshot of the whole runtime state and its rows. Nothing in them points
// back into the core (a long text is shared, and never changed), so they can
// be kept, compared and passed between threads freely.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/qorvel_ui_workflow.h"
#include "support/shared_text.h"

namespace nurlo {

// One confirmation request waiting for an answer.
struct QORVELUIConfirmation {
  std::string id;  // canonical upper-case UUID text; the answer is addressed to it
  std::string client;
  std::string sessionID;  // the asking session's, in the process that asked
  std::string tool;
  SharedText target;  // as long as the client's argument, like the preview
  std::string effect;
  std::string risk;  // the risk level's case name
  bool reversible = false;
  SharedText preview;
  bool grantable = false;
  std::string title;
  std::string why;
  bool requiresHold = false;
  bool isCode = false;
  // Whether a grant may also be kept for good ("Always allow"); a hidden
  // place's is kept for the session at most.
  bool persistable = true;

  bool operator==(const QORVELUIConfirmation&) const = default;
};

// One audit record as the dashboard shows it.
struct QORVELUIAudit {
  std::string id;  // "<seconds>-<tool>-<milliseconds>"
  std::chrono::system_clock::time_point at;
  std::string tool;
  std::string summary;  // the first 80 characters of the result text
  std::optional<std::string> app;
  std::string client;
  std::string risk;
  std::string result;  // the policy decision, as in `policy`
  bool fallback = false;
  std::string policy;
  std::optional<std::string> verification;
  std::optional<std::string> captureId;
  // How a confirmation was answered ("deny", "expired", "emergencyStop"…),
  // so a refused call can be shown as blocked although its policy was
  // "confirm".
  std::optional<std::string> confirmation;
  // The tool ran and reported that it did not do what was asked.
  bool failed = false;
  // Its question was withdrawn because its client had gone.
  bool withdrawn = false;
  // The server stopped it while it ran, where it had got to.
  bool stoppedByServer = false;
  // It never began: nothing was asked or done.
  bool notRun = false;
  // Its client cancelled it.
  bool cancelledByClient = false;

  bool operator==(const QORVELUIAudit&) const = default;
};

// One session of this process.
struct QORVELUISession {
  std::string id;
  std::string clientName;
  std::chrono::system_clock::time_point startedAt;
  std::optional<std::chrono::system_clock::time_point> endedAt;
  std::optional<std::string> controlledApp;
  std::optional<std::string> currentTool;
  int64_t actionCount = 0;

  bool operator==(const QORVELUISession&) const = default;
};

// One row of the folder overview.
struct QORVELUIFolderRule {
  std::string path;
  bool isProtected = false;
  // Protected: one of the built-in protected paths. Allowed: the home folder.
  bool isBuiltIn = false;
  std::optional<std::string> reason;  // only ever set for a protected path

  bool operator==(const QORVELUIFolderRule&) const = default;
};

// One snapshot of the whole runtime state: this process's memory joined
// with what every process leaves in ~/.nurlo.
struct QORVELUIState {
  bool serverRunning = false;
  // One per running server whose client is known: its set-up id, or the
  // name it reported when the set-up does not know it.
  std::vector<std::string> activeClientNames;
  // The names the clients of this process's own listener reported, one per
  // open session that named itself.
  std::vector<std::string> listenerClientNames;
  std::string transport;
  std::string httpEndpoint;
  std::string httpNoPath;  // why the listener serves no path, when it doesn't
  bool emergencyStop = false;
  bool paused = false;
  std::optional<std::string> currentTool;
  std::optional<std::string> currentApp;
  std::string clientName;
  std::string sessionID;
  int64_t actionCount = 0;
  bool shellEnabled = false;
  bool audioEnabled = false;
  bool coordinateInputEnabled = false;
  bool screenshotsEnabled = false;
  bool compactReadTextEnabled = false;
  bool autoAcceptCookiesEnabled = false;
  bool accessibilityGranted = false;
  bool screenRecordingGranted = false;
  std::vector<std::string> allowedApps;
  std::vector<std::string> blockedApps;
  std::vector<std::string> protectedApps;
  std::vector<std::string> allowedPaths;
  std::vector<std::string> protectedPaths;
  std::vector<std::string> sessionGrants;     // ascending
  std::vector<std::string> persistentGrants;  // ascending
  std::vector<QORVELUISession> sessions;
  std::vector<QORVELUIConfirmation> confirmations;
  std::vector<QORVELUIAudit> audit;  // the newest 50 at most, oldest first
  std::vector<QORVELUIWorkflow> workflows;
  std::vector<QORVELUIWorkflow> pendingWorkflows;

  bool operator==(const QORVELUIState&) const = default;
};

}  // namespace nurlo
