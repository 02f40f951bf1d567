// The application's commands on this process and, through the shared folder
// and signals, on every worker: pause, emergency stop, reload, confirmation
// answers, preferences, permissions, and the folder overview.
#include <algorithm>
#include <set>

#include "config/preferences.h"
#include "config/server_config.h"
#include "confirmation/confirmation_request.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/platform.h"
#include "runtime/qorvel_app_bridge.h"
#include "security/emergency_stop.h"
#include "security/path_canonicalization.h"
#include "security/protected_path_table.h"
#include "session/runtime_presence.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/url_text.h"
#include "support/user_paths.h"

namespace nurlo::QORVELAppBridge {
namespace {

constexpr const char* kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
constexpr const char* kScreenRecordingPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

ConfirmationChoice choiceOf(const std::optional<std::string>& lifetime) {
  if (lifetime == "once") return ConfirmationChoice::allowOnce;
  if (lifetime == "session") return ConfirmationChoice::allowSession;
  if (lifetime == "persistent") return ConfirmationChoice::persist;
  return ConfirmationChoice::deny;
}

}  // namespace

void pause() { RuntimeStore::shared().notePaused(true); }

void resume() { RuntimeStore::shared().notePaused(false); }

void emergencyStop() {
  EmergencyStop::shared().trip("native app");
  RuntimePresence::signalWorkers("emergency stop");
  RuntimeStore::shared().notePaused(false);
}

void resetEmergencyStop() { EmergencyStop::shared().resetFromUserInterface(); }

std::string reloadMCPClients() {
  auto signalled = RuntimePresence::signalWorkers("reload");
  RuntimeStore::shared().noteSessionsChanged();
  return RuntimePresence::reloadSummary(signalled);
}

void answer(const std::string& id, const std::optional<std::string>& lifetime) {
  // Mailbox file names are made only from a canonical UUID.
  const std::string canonical = ConfirmationID::canonical(id);
  if (canonical.empty()) return;
  const ConfirmationChoice choice = choiceOf(lifetime);
  // While the stop is on an allow could not take effect, yet one given as
  // the stop tripped (a hold or a click under way before the card heard of
  // it) would be read by an asker the stop has not reached, and acted on if
  // the stop is reset before it runs. The question stays unanswered: its
  // card comes back saying the stop is on, and offers the allows again once
  // it is reset.
  if (choice != ConfirmationChoice::deny && EmergencyStop::shared().isActive()) return;
  SharedConfirmationMailbox::submit(canonical, choice);
  ConfirmationUIBroker::shared().resume(canonical, choice);
}

void endSessions() {
  SessionManager::shared().endAll();
  RuntimeStore::shared().noteSessionsChanged();
}

void openPrivacySettings() { platform().workspace().openURL(kAccessibilityPane); }

void openScreenRecordingSettings() { platform().workspace().openURL(kScreenRecordingPane); }

bool requestAccessibilityPermission() { return platform().accessibility().isProcessTrusted(true); }

bool requestScreenRecordingPermission() { return platform().screenCapture().requestAccess(); }

void openConfigFolder() { platform().workspace().openURL(URLText::fileURL(UserPaths::home() + "/.nurlo")); }

std::string configFilePath() { return UserPaths::home() + "/.nurlo/config.json"; }

void setCompactReadText(bool enabled) { CompactReadTextPreference::setEnabled(enabled); }

void setAutoAcceptCookies(bool enabled) { AutoAcceptCookiesPreference::setEnabled(enabled); }

std::vector<QORVELUIFolderRule> folderRules() {
  const PolicySettings policy = activeConfig().policy;
  const std::vector<std::string> builtIn = PathCanonicalization::defaultProtectedPaths();
  const std::set<std::string> builtInSet(builtIn.begin(), builtIn.end());
  const std::string home = UserPaths::home();

  std::vector<std::string> protectedList = policy.protectedPaths;
  protectedList.insert(protectedList.end(), builtIn.begin(), builtIn.end());
  std::sort(protectedList.begin(), protectedList.end());
  std::vector<std::string> allowedList = policy.allowedPaths.empty() ? std::vector{home} : policy.allowedPaths;
  std::sort(allowedList.begin(), allowedList.end());

  std::vector<QORVELUIFolderRule> rows;
  std::set<std::string> protectedRows;
  for (const std::string& path : protectedList) {
    if (!protectedRows.insert(path).second) continue;
    rows.push_back({path, true, builtInSet.contains(path), protectionReason(path)});
  }
  for (const std::string& path : allowedList) {
    if (protectedRows.contains(path)) continue;
    rows.push_back({path, false, path == home, std::nullopt});
  }
  return rows;
}

std::optional<std::string> protectionReason(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  // A built-in entry's reason, also for a configured path that names the
  // same place elsewhere (a ".kube" of another user), matched by its whole
  // trailing path so a "config.json" is Docker's only under ".docker".
  for (const ProtectedPathTable::Entry& entry : ProtectedPathTable::entries()) {
    const std::string suffix = entry.path.starts_with('/') ? std::string(entry.path) : "/" + std::string(entry.path);
    if (trimmed != entry.path && !trimmed.ends_with(suffix)) continue;
    switch (entry.reason) {
      case ProtectedPathTable::Reason::ownState:
        return "This server's own config, grants and audit log \u2014 writable state would let a client widen its "
               "own permissions.";
      case ProtectedPathTable::Reason::credentials:
        return "Credentials.";
      case ProtectedPathTable::Reason::startUp:
        return "Runs code at next login or next shell, which is the same as running code now.";
      case ProtectedPathTable::Reason::runsPrograms:
        return "Names programs another application starts, which is the same as running code now.";
      case ProtectedPathTable::Reason::systemSecrets:
        return "Secrets held by macOS itself.";
      case ProtectedPathTable::Reason::unnamed:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace nurlo::QORVELAppBridge
