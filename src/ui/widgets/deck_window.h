// The main window's content: the title row, the selected tab's screen and
// the tab bar over the backdrop, with the chat overlay above them, and the
// More sheet as a window-modal dialog and the confirmation sheet as a window
// above every other of the application. It reads the
// dashboard service and calls only its operations; the shell's navigation
// item reaches it through a binding and follows the user's tab.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/animation_clock.h"
#include "ui/design/deck_theme.h"
#include "ui/screens/deck_window_model.h"
#include "ui/screens/flows_screen_model.h"

class QDialog;
class QScrollArea;
class QVBoxLayout;

namespace nurlo::ui {

class ConfirmationCard;
class DeckBackdrop;
class DeckTabBar;
class DeckTitleRow;

class DeckWindow : public QWidget {
 public:
  struct Selection {
    std::function<SidebarItem()> get;
    std::function<void(SidebarItem)> set;
  };

  DeckWindow(kit::AgentService& service, Selection legacySelection, AnimationClock* clock = nullptr,
             QWidget* parent = nullptr);
  ~DeckWindow() override;

  // The binding's value changed: shows what the new item stands for.
  void legacySelectionChanged();

  // Whether what comes forward takes the keyboard from another program's
  // window that has it: when the person asked for it (a second start, the
  // status menu, Live's Show question), not when a question came. A window
  // of the application's, or none, gives it up either way.
  enum class Keyboard { take, leaveWithAnotherProgram };
  // Raises the shown sheets over every other window, the card on top with
  // the keyboard: after the window itself, or another, came forward. Left
  // with another program, the keyboard stays there and the card asks for
  // the person's attention.
  void bringSheetsForward(Keyboard keyboard = Keyboard::take);
  // Whether a card or the More sheet is on screen.
  bool sheetShown() const;

  const DeckWindowModel& model() const { return model_; }
  DeckTabBar* tabBar() const { return tabBar_; }
  DeckTitleRow* titleRow() const { return titleRow_; }
  QWidget* screen() const { return screen_; }
  // Present only while shown.
  QWidget* chatOverlay() const;
  QDialog* moreSheet() const { return moreSheet_; }
  QDialog* confirmationSheet() const { return confirmationSheet_; }
  ConfirmationCard* confirmationCard() const { return card_; }

  static constexpr int minimumWidth = 880;
  static constexpr int minimumHeight = 560;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab goes in reading order: the title row, the screen, the tab bar; only
  // within the chat while it is open.
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class ChatOverlay;

  void serviceChanged();
  void pickTab(DeckTab tab, bool fromBar);
  void rebuildTitleRow();
  void syncTabBar();
  void showScreen();
  // Brings the sheets and the overlay in line with the model.
  void sync();
  void syncMore();
  void syncChat();
  void syncConfirmation();
  // Shows the card's sheet when hidden, raises it and gives it the keyboard.
  void bringCardForward(Keyboard keyboard);
  // Gives the keyboard to the window on top once a sheet or card has gone.
  void keyboardBack();
  // Live's way back to the card of the first pending question.
  void showQuestion();
  void answer(CardAnswer lifetime);

  kit::AgentService& service_;
  Selection legacySelection_;
  AnimationClock& clock_;
  // When a card left waiting for the person takes a click's focus again.
  AnimationClock::Handle focusable_ = 0;
  DeckTheme theme_;
  DeckWindowModel model_;
  // The Flows tab's state, kept while other tabs show: a run that brings a
  // card up over Live leaves the chosen flow chosen.
  std::shared_ptr<FlowsScreenModel> flows_;
  kit::AgentService::Token subscription_ = 0;

  DeckBackdrop* backdrop_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  DeckTitleRow* titleRow_ = nullptr;
  DeckTabBar* tabBar_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* screen_ = nullptr;
  std::optional<DeckTab> shownTab_;
  int shownCount_ = -1;
  bool shownChatAvailable_ = false;
  GuardLine shownGuard_;

  ChatOverlay* chatOverlay_ = nullptr;
  QDialog* moreSheet_ = nullptr;
  QDialog* confirmationSheet_ = nullptr;
  // Sheets closed and due to be deleted, deleted with the window if still there.
  std::vector<QPointer<QDialog>> goneSheets_;
  ConfirmationCard* card_ = nullptr;
  std::optional<kit::Uuid> presentedId_;
};

}  // namespace nurlo::ui
