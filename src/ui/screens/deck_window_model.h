// What the main window shows and how it reacts, apart from drawing: the
// selected tab, the More sheet, the chat overlay and the confirmation sheet,
// the tab bar's guard line and the title row's client count, and the
// two-way link with the shell's navigation item. The window widget feeds it
// the service's published values and draws what it says.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "kit/confirmation_request.h"
#include "kit/mcp_client.h"
#include "kit/system_permission.h"
#include "ui/components/confirmation_card_model.h"
#include "ui/components/deck_tab.h"
#include "ui/design/agent_status_tone.h"
#include "ui/screens/sidebar_item.h"

namespace nurlo::ui {

struct GuardLine {
  std::string text;
  AgentStatusTone tone;
  bool operator==(const GuardLine&) const = default;
};

class DeckWindowModel {
 public:
  // The first required permission, in list order, that is not granted.
  static std::optional<kit::SystemPermission> missingPermission(
      const std::vector<kit::SystemPermission>& permissions);
  // The tab bar's leading text: the stop, then a missing permission, then
  // acting, else all is well.
  static GuardLine guard(kit::AgentStatus status, const std::vector<kit::SystemPermission>& permissions);
  // The connected clients, as Live and the Clients tab count them: the
  // on-device assistant is none (its Chat button stands beside the chip).
  static int connectedCount(const std::vector<kit::MCPClient>& clients);

  // `pending` and `assistantAvailable` are the service's values when the
  // window is built; only later changes of them count as changes.
  DeckWindowModel(std::vector<kit::ConfirmationRequest> pending, bool assistantAvailable);

  DeckTab tab() const { return tab_; }
  bool showsMore() const { return showsMore_; }
  bool showsChat() const { return showsChat_; }
  const std::optional<kit::ConfirmationRequest>& confirmation() const { return confirmation_; }

  // The window comes on screen: it shows the shell's item and presents the
  // first request already waiting, so one that arrived before the window
  // (during the onboarding, say) is not left to expire unseen.
  void appear(SidebarItem selection);
  // The shell's item changed (or the window came on screen).
  void open(SidebarItem item);
  // A tab was picked; answers the item to write to the shell's selection.
  SidebarItem selectTab(DeckTab tab);

  void setShowsMore(bool shows) { showsMore_ = shows; }
  void toggleChat() { showsChat_ = !showsChat_; }
  void closeChat() { showsChat_ = false; }

  // The service published. A changed list keeps the request presented while
  // it is still in the list (a fresh copy of it), otherwise presents its first
  // request (or dismisses the sheet when empty); an assistant that goes away
  // closes the chat overlay.
  void serviceChanged(const std::vector<kit::ConfirmationRequest>& pending, bool assistantAvailable);

  // The card answered: the sheet is dismissed first, then the request it
  // presented is the one to answer, with the lifetime unchanged. None when
  // nothing was presented.
  std::optional<kit::ConfirmationRequest> takeAnswered();
  // The sheet closed without an answer; the request stays pending.
  void sheetClosed() { confirmation_.reset(); }
  // Asked for from Live: presents the first pending request unless one is
  // presented already.
  void presentPending();

 private:
  DeckTab tab_ = DeckTab::live;
  bool showsMore_ = false;
  bool showsChat_ = false;
  std::optional<kit::ConfirmationRequest> confirmation_;
  std::vector<kit::ConfirmationRequest> lastPending_;
  bool lastAssistantAvailable_;
};

}  // namespace nurlo::ui
