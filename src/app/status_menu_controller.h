// A self-contained status menu: a plain-text view of this process's runtime
// state with a few commands, for an application that wants a status item
// without the shell's windows. The shell has its own status menu and never
// builds this one. The rows are plain values; ui/widgets/status_menu_adapter
// turns them into a tray menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "audit/audit_record.h"
#include "confirmation/confirmation_choice.h"
#include "confirmation/confirmation_request.h"

namespace nurlo {

enum class StatusMenuAction {
  none,
  toggleStop,
  allowOnce,
  allowSession,
  persist,
  deny,
  openCard,
  openPrivacy,
  openConfig,
  quit,
};

struct StatusMenuItem {
  enum class Kind { info, command, separator, submenu };
  Kind kind = Kind::info;
  std::string title;
  StatusMenuAction action = StatusMenuAction::none;
  // A pending request's id, on the items that answer it.
  std::optional<std::string> representedObject;
  std::vector<StatusMenuItem> submenu;

  bool operator==(const StatusMenuItem&) const = default;
};

// Everything the menu shows, read at the moment it opens.
struct StatusMenuFacts {
  bool serverRunning = false;
  bool httpTransport = false;
  std::string clientName;
  std::string sessionID;
  int64_t actionCount = 0;
  std::optional<std::string> currentTool;
  std::optional<std::string> currentApp;
  bool accessibilityGranted = false;
  bool screenRecordingGranted = false;
  bool shellEnabled = false;
  bool audioEnabled = false;
  bool coordinateInputEnabled = false;
  bool emergencyStopOn = false;
  std::vector<ConfirmationRequest> pending;  // in the service's order
  std::vector<AuditRecord> recentAudit;      // oldest first
};

class StatusMenuController {
 public:
  static constexpr size_t kAuditLines = 8;
  static constexpr size_t kTitleLimit = 80;

  // The facts of this process: the runtime store, the current session
  // (started for "unknown" when there is none), the active configuration,
  // the permissions, the emergency stop, own or shared, the pending requests
  // and the recent audit records.
  static StatusMenuFacts currentFacts();

  // The menu, top to bottom.
  static std::vector<StatusMenuItem> rows(const StatusMenuFacts& facts);

  // Tells the runtime store the server runs, over the active transport.
  void applicationDidFinishLaunching();

  // Resets the emergency stop when it is on (own or shared), else trips it.
  void toggleStop();
  // Answers the request whose id the item carries, through the mailbox and
  // to a waiter of this process; an absent or malformed id does nothing.
  void choose(const std::optional<std::string>& representedObject, ConfirmationChoice choice);
  // Brings the application's confirmation card forward: the request needs
  // more care than a menu item gives it.
  void openCard();
  void openPrivacy();
  void openConfig();
  // Ends every session and the application.
  void quit();

  // Runs the item's action.
  void perform(const StatusMenuItem& item);
};

}  // namespace nurlo
