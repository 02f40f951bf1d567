/*
 * Shows the process's state as menu rows and carries out what is picked from them. currentFacts
 * collects the state from the services, rows turns those facts into plain items, and perform sends
 * a picked item to its action. Items that answer a request carry its id, which is how choose finds
 * the request again. The controller keeps no state of its own: actions go to the shared services,
 * and their effect shows when the facts are next read.
 */
#include "app/status_menu_controller.h"

#include "config/server_config.h"
#include "confirmation/confirmation_attention.h"
#include "confirmation/confirmation_service.h"
#include "confirmation/confirmation_ui_broker.h"
#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/platform.h"
#include "security/emergency_stop.h"
#include "security/shared_runtime_control.h"
#include "server/mcp_serving.h"
#include "session/runtime_store.h"
#include "session/session_manager.h"
#include "support/graphemes.h"
#include "support/hidden_characters.h"
#include "support/main_queue.h"
#include "support/user_paths.h"

namespace nurlo {
namespace {

constexpr const char* kPrivacyPane = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Leaves the action at none, so perform does nothing for such a row. With `cut` set the title
// keeps at most kTitleLimit, 80, so a long client name can't stretch the menu.
StatusMenuItem info(std::string title, bool cut = false) {
  if (cut) title = Graphemes::prefix(title, StatusMenuController::kTitleLimit);
  return {.kind = StatusMenuItem::Kind::info, .title = std::move(title)};
}

StatusMenuItem command(std::string title, StatusMenuAction action) {
  // Carries no request id; requestItem adds one to the items that need it.
  return {.kind = StatusMenuItem::Kind::command, .title = std::move(title), .action = action};
}

StatusMenuItem separator() { return {.kind = StatusMenuItem::Kind::separator}; }

std::string enabled(bool on) { return on ? "enabled" : "disabled"; }

// A request that needs a hold, or whose preview is code to read, is answered
// only on its card; from the menu it can just be denied. "Always allow" is
// offered only where a grant can be recorded.
StatusMenuItem requestItem(const ConfirmationRequest& request) {
  // Every answer gets its own copy of the id, so the items stay usable after the request they were
  // built from is gone.
  auto answer = [&](std::string title, StatusMenuAction action) {
    auto item = command(std::move(title), action);
    item.representedObject = request.id;
    return item;
  };
  // Every character of the target that would show as nothing or turn the
  // line around shows as its mark, as on the card.
  const std::string target = HiddenCharacters::marked(request.target);
  // The parent row has neither action nor id; only the items under it answer.
  StatusMenuItem item{.kind = StatusMenuItem::Kind::submenu, .title = request.tool + " → " + target};
  if (request.requiresHold || request.isCode) {
    item.submenu.push_back(answer("Review in Nurlo…", StatusMenuAction::openCard));
  } else {
    item.submenu.push_back(answer("Allow once", StatusMenuAction::allowOnce));
    item.submenu.push_back(answer("Allow this session", StatusMenuAction::allowSession));
    // Both flags are needed. A request that is grantable but not persistable offers "Allow once",
    // "Allow this session" and "Deny".
    if (request.grantable && request.persistable) {
      item.submenu.push_back(answer("Always allow", StatusMenuAction::persist));
    }
  }
  // Outside the branches above, so every request can be refused from the menu, whatever its card
  // asks for.
  item.submenu.push_back(answer("Deny", StatusMenuAction::deny));
  return item;
}

}  // namespace

// Each fact is read from its own source in turn, not under one lock, so a change in between can
// show in one fact and not yet in another.
StatusMenuFacts StatusMenuController::currentFacts() {
  StatusMenuFacts facts;
  const auto state = RuntimeStore::shared().state();
  const auto config = activeConfig();
  auto session = SessionManager::shared().current();
  facts.serverRunning = state.serverRunning;
  facts.httpTransport = config.transport == TransportKind::http;
  facts.clientName = session->clientName;
  facts.sessionID = session->id;
  facts.actionCount = session->actionCount;
  facts.currentTool = state.currentTool;
  facts.currentApp = state.currentApp;
  facts.accessibilityGranted = platform().accessibility().isProcessTrusted(false);
  facts.screenRecordingGranted = platform().screenCapture().preflightAccess();
  facts.shellEnabled = config.policy.shellEnabled;
  facts.audioEnabled = config.policy.audioEnabled;
  facts.coordinateInputEnabled = config.policy.coordinateInputEnabled;
  // The same test as in toggleStop, so the row's wording and what a click does follow one rule.
  facts.emergencyStopOn = EmergencyStop::shared().isActive() || SharedRuntimeControl::emergencyStopActive();
  facts.pending = ConfirmationService::shared().pending();
  facts.recentAudit.assign(state.recentAudit.begin(), state.recentAudit.end());
  return facts;
}

// Depends on the facts alone and asks no service, so equal facts give equal rows, which
// StatusMenuItem's operator== can compare.
std::vector<StatusMenuItem> StatusMenuController::rows(const StatusMenuFacts& facts) {
  std::vector<StatusMenuItem> items;
  items.push_back(info(std::string("Nurlo ") + kServerVersion));
  items.push_back(info(std::string("Server: ") + (facts.serverRunning ? "running" : "stopped") + " · " +
                           (facts.httpTransport ? "http" : "stdio"),
                       true));
  items.push_back(info("Client: " + facts.clientName, true));
  // Only the first 8 characters of the id are shown, as in "Session: 4f2a91c0…  actions=12"; the
  // ellipsis is added even to a shorter id.
  items.push_back(info("Session: " + facts.sessionID.substr(0, 8) + "…  actions=" + std::to_string(facts.actionCount),
                       true));
  // With a tool and an app this reads "Current: Click · Safari"; without a tool "idle" takes its
  // place, and without an app the last part is left out.
  items.push_back(info("Current: " + facts.currentTool.value_or("idle") + " " +
                           (facts.currentApp ? "· " + *facts.currentApp : ""),
                       true));
  items.push_back(separator());
  items.push_back(info(std::string("Accessibility: ") +
                           (facts.accessibilityGranted ? "granted" : "missing — open System Settings"),
                       true));
  items.push_back(info(std::string("Screen Recording: ") + (facts.screenRecordingGranted ? "granted" : "missing"), true));
  items.push_back(info("Speech Recognition: see System Settings"));
  items.push_back(info("Shell: " + enabled(facts.shellEnabled), true));
  items.push_back(info("Audio: " + enabled(facts.audioEnabled), true));
  items.push_back(info("Coordinate input: " + enabled(facts.coordinateInputEnabled), true));
  items.push_back(separator());
  // Only the wording depends on the facts. Both forms carry the same action, and toggleStop looks
  // at the stop again, so a click acts on the state at that moment, not on the one the label
  // shows.
  items.push_back(command(facts.emergencyStopOn ? "Emergency stop is ON — click to reset" : "Emergency stop",
                          StatusMenuAction::toggleStop));
  items.push_back(info("Shortcut: Control-Option-Shift-Escape"));
  items.push_back(separator());
  items.push_back(info("Pending confirmations"));
  // Keeps the heading from standing over nothing.
  if (facts.pending.empty()) items.push_back(info("None"));
  for (const auto& request : facts.pending) items.push_back(requestItem(request));
  items.push_back(separator());
  items.push_back(info("Recent audit"));
  // Bounded by the records there are. With none the loop never starts, so the subtraction in its
  // index can't wrap below zero.
  const size_t shown = std::min(kAuditLines, facts.recentAudit.size());
  for (size_t i = 0; i < shown; ++i) {
    // Counts back from the end, since the records come oldest first: of 10 records, i = 0 shows
    // index 9 and i = 7 index 2, and the two oldest are left out.
    const auto& record = facts.recentAudit[facts.recentAudit.size() - 1 - i];
    // The result is cut to 40 before its hidden characters are marked, and the whole line to 80
    // afterwards, as marks can lengthen it. The result stands last, so it loses its end before
    // tool or policy do.
    items.push_back(info(
        record.tool + " " + record.policy + " " + HiddenCharacters::marked(Graphemes::prefix(record.result, 40)), true));
  }
  items.push_back(separator());
  items.push_back(command("Open System Settings → Privacy", StatusMenuAction::openPrivacy));
  items.push_back(command("Open config folder", StatusMenuAction::openConfig));
  items.push_back(command("Quit Nurlo", StatusMenuAction::quit));
  return items;
}

void StatusMenuController::applicationDidFinishLaunching() {
  RuntimeStore::shared().noteServer(true, activeConfig().transport == TransportKind::http ? "http" : "stdio");
}

void StatusMenuController::toggleStop() {
  auto& stop = EmergencyStop::shared();
  // A stop that is on only in the shared control counts too, so the click resets it instead of
  // tripping a second one.
  if (stop.isActive() || SharedRuntimeControl::emergencyStopActive()) {
    stop.resetFromUserInterface();
  } else {
    stop.trip("menu bar");
  }
}

void StatusMenuController::choose(const std::optional<std::string>& representedObject, ConfirmationChoice choice) {
  if (!representedObject) return;
  // Brought to one form once, so the mailbox and the broker are given the same id for the same
  // answer.
  const std::string id = ConfirmationID::canonical(*representedObject);
  if (id.empty()) return;
  SharedConfirmationMailbox::submit(id, choice);
  ConfirmationUIBroker::shared().resume(id, choice);
}

// The post carries an empty text, not the id of the item picked, so it doesn't tell which request
// was meant.
void StatusMenuController::openCard() {
  platform().notifications().post(ConfirmationAttention::notificationName, "");
}

void StatusMenuController::openPrivacy() { platform().workspace().openURL(kPrivacyPane); }

void StatusMenuController::openConfig() { platform().workspace().openURL("file://" + UserPaths::supportDirectory()); }

void StatusMenuController::quit() {
  // Sessions are ended first, while the process is sure to be still running.
  SessionManager::shared().endAll();
  MainQueue::terminate(0);
}

void StatusMenuController::perform(const StatusMenuItem& item) {
  // There is no default case, so a compiler that checks switches over enums can point out a new
  // action left without a case. Info rows, separators and submenu parents arrive as none.
  switch (item.action) {
    case StatusMenuAction::none: return;
    case StatusMenuAction::toggleStop: return toggleStop();
    case StatusMenuAction::allowOnce: return choose(item.representedObject, ConfirmationChoice::allowOnce);
    case StatusMenuAction::allowSession: return choose(item.representedObject, ConfirmationChoice::allowSession);
    case StatusMenuAction::persist: return choose(item.representedObject, ConfirmationChoice::persist);
    case StatusMenuAction::deny: return choose(item.representedObject, ConfirmationChoice::deny);
    case StatusMenuAction::openCard: return openCard();
    case StatusMenuAction::openPrivacy: return openPrivacy();
    case StatusMenuAction::openConfig: return openConfig();
    case StatusMenuAction::quit: return quit();
  }
}

}  // namespace nurlo
