#include "ui/widgets/deck_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QWindow>
#include <QVBoxLayout>

#include "ui/widgets/appearance.h"
#include "ui/widgets/confirmation_card.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_screens.h"
#include "ui/widgets/deck_tab_bar.h"
#include "ui/widgets/deck_title_row.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/on_device_chat_panel.h"
#include "ui/widgets/page_scroll_area.h"
#include "ui/widgets/qt_animation_clock.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/window_to_front.h"

namespace nurlo::ui {

namespace {

constexpr int kScreenPadding = 22;
constexpr int kChatMaxWidth = 560;
constexpr int kChatMaxHeight = 620;
constexpr int kChatPadding = 28;
constexpr double kDimOpacity = 0.32;

// The control of a replaced row that had the focus hands it to its
// namesake in the new row.
void passFocus(QWidget* from, QWidget* to) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !from->isAncestorOf(focus) || focus->objectName().isEmpty()) return;
  if (auto* same = to->findChild<QWidget*>(focus->objectName())) same->setFocus(Qt::OtherFocusReason);
}

// The sheet of a confirmation card: a window of its own, above every window
// of the application (the onboarding's too), that blocks none of them, so
// Live's Show question can always bring it back. Only an answer closes it:
// Escape (and a close request) has no binding on a card, whose question
// would otherwise stay pending with nothing on screen to answer it.
class CardSheet : public QDialog {
 public:
  // Floating, as the onboarding does: a window manager keeps it in the layer
  // above ordinary windows, where nothing but another floating window of
  // the user's choosing can cover it.
  CardSheet() : QDialog(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint) {}
  void reject() override {}

 protected:
  // Made active, a card that asked for the person's attention has it.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) attentionGiven(this);
    return QDialog::event(event);
  }

 public:

  // Where a new sheet of its size opens: a card taking another's place is
  // placed anew, or a taller one keeps the old top and runs off the screen.
  // The place is no choice of the user's, so a later show places it again.
  void placeAnew() {
    adjustPosition(parentWidget());
    setAttribute(Qt::WA_Moved, false);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (windowHandle() && !watching_) {
      windowHandle()->installEventFilter(this);
      watching_ = true;
    }
  }
  // A key typed while another window hides the card answers nothing:
  // nobody saw the question it would answer.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (key && watched == windowHandle() && !uncovered(this)) return true;
    if (event->type() == QEvent::MouseButtonPress && watched == windowHandle()) {
      for (QObject* child : children()) {
        auto* card = dynamic_cast<ConfirmationCard*>(child);
        if (!card || !card->isVisible()) continue;
        const auto& press = static_cast<const QMouseEvent&>(*event);
        // A card left waiting for the person (another program kept the
        // keyboard) is made active by their click on it, where no window
        // manager does so; not by one in its first moments, meant for the
        // window it came over.
        const bool activates = !isActiveWindow() && card->armedFor(press);
        card->pressedOn(press);
        if (activates) giveKeyboard(this);
      }
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  bool watching_ = false;
};

}  // namespace

// The dim fill over the whole window with the chat panel centred on it; a
// click on the fill closes it.
class DeckWindow::ChatOverlay : public QWidget {
 public:
  ChatOverlay(kit::AgentService& service, const DeckTheme& theme, std::function<void()> onClose, QWidget* parent)
      : QWidget(parent), onClose_(std::move(onClose)) {
    setObjectName("chatOverlay");
    panel_ = new OnDeviceChatPanel(service, theme, onClose_, nullptr, this);
  }

  OnDeviceChatPanel* panel() const { return panel_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QRect inner = rect().adjusted(kChatPadding, kChatPadding, -kChatPadding, -kChatPadding);
    QSize size(std::min(kChatMaxWidth, inner.width()), std::min(kChatMaxHeight, inner.height()));
    QRect frame(QPoint(0, 0), size.expandedTo(QSize(0, 0)));
    frame.moveCenter(rect().center());
    panel_->setGeometry(frame);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QColor dim(Qt::black);
    dim.setAlphaF(kDimOpacity);
    painter.fillRect(rect(), dim);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (!panel_->geometry().contains(event->position().toPoint())) onClose_();
  }

 private:
  std::function<void()> onClose_;
  OnDeviceChatPanel* panel_ = nullptr;
};

DeckWindow::DeckWindow(kit::AgentService& service, Selection legacySelection, AnimationClock* clock,
                       QWidget* parent)
    : QWidget(parent),
      service_(service),
      legacySelection_(std::move(legacySelection)),
      clock_(clock ? *clock : QtAnimationClock::shared()),
      theme_(colorScheme(*this)),
      model_(service.pendingConfirmations(), service.onDeviceAssistantAvailable()),
      flows_(std::make_shared<FlowsScreenModel>(service)) {
  setObjectName("deckWindow");
  setMinimumSize(minimumWidth, minimumHeight);
  backdrop_ = new DeckBackdrop(this);
  backdrop_->lower();
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);

  scroll_ = new PageScrollArea;
  scroll_->setObjectName("screenArea");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A scroll bar only when there is something to scroll.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);  // the backdrop shows through

  rebuildTitleRow();
  column_->addWidget(scroll_, 1);
  syncTabBar();
  showScreen();
  subscription_ = service_.subscribe([this] { serviceChanged(); });
}

DeckWindow::~DeckWindow() {
  service_.unsubscribe(subscription_);
  // The card's sheets are windows of their own, which no parent takes down;
  // their cards use this window's clock.
  delete confirmationSheet_;
  for (const auto& sheet : goneSheets_) delete sheet.data();
}

QWidget* DeckWindow::chatOverlay() const { return chatOverlay_; }

void DeckWindow::legacySelectionChanged() {
  model_.open(legacySelection_.get());
  sync();
}

void DeckWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // a window restored from the dock is no new appearance
  model_.appear(legacySelection_.get());
  sync();
}

void DeckWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  backdrop_->setGeometry(rect());
  if (chatOverlay_) chatOverlay_->setGeometry(rect());
}

void DeckWindow::serviceChanged() {
  model_.serviceChanged(service_.pendingConfirmations(), service_.onDeviceAssistantAvailable());
  rebuildTitleRow();
  syncTabBar();
  sync();
  // A row made anew lies above everything made before it: the chat stays
  // above the whole window until it closes.
  if (chatOverlay_) chatOverlay_->raise();
}

bool DeckWindow::focusNextPrevChild(bool next) {
  return moveFocus(chatOverlay_ ? static_cast<QWidget*>(chatOverlay_) : this, next);
}


void DeckWindow::pickTab(DeckTab tab, bool fromBar) {
  const SidebarItem item = model_.selectTab(tab);
  showScreen();
  // The bar glides to a tab it was pressed on; any other change jumps.
  if (!fromBar) tabBar_->selectionChanged();
  if (legacySelection_.get() != item) legacySelection_.set(item);
}

void DeckWindow::rebuildTitleRow() {
  const int count = DeckWindowModel::connectedCount(service_.clients());
  const bool chatAvailable = service_.onDeviceAssistantAvailable();
  if (titleRow_ && count == shownCount_ && chatAvailable == shownChatAvailable_) return;
  if (titleRow_ && chatAvailable == shownChatAvailable_) {
    // The count alone changes: the row's other controls stay the objects a
    // screen reader knows.
    shownCount_ = count;
    titleRow_->setConnectedCount(count);
    return;
  }
  shownCount_ = count;
  shownChatAvailable_ = chatAvailable;
  auto openMore = [this] {
    model_.setShowsMore(true);
    syncMore();
  };
  auto* row = new DeckTitleRow(theme_, count, openMore, openMore, chatAvailable, [this] {
    model_.toggleChat();
    syncChat();
  });
  if (titleRow_) {
    delete column_->replaceWidget(titleRow_, row);
    if (isVisible()) row->show();  // a layout shows a new child only later
    passFocus(titleRow_, row);
    titleRow_->hide();
    titleRow_->deleteLater();
  } else {
    column_->addWidget(row);
  }
  titleRow_ = row;
}

void DeckWindow::syncTabBar() {
  const GuardLine guard = DeckWindowModel::guard(service_.status(), service_.systemPermissions());
  if (tabBar_ && guard == shownGuard_) return;
  shownGuard_ = guard;
  const bool stopped = service_.status() == kit::AgentStatus::emergencyStopped;
  if (tabBar_) {
    // The words alone change: the tabs a screen reader knows stay as they are.
    tabBar_->setStatus(guard.text, guard.tone, stopped);
    return;
  }
  auto* bar = new DeckTabBar(
      theme_, {[this] { return model_.tab(); }, [this](DeckTab tab) { pickTab(tab, true); }}, guard.text, guard.tone,
      "0.3.0",
      [this] {
        model_.setShowsMore(true);
        syncMore();
      },
      clock_, stopped);
  bar->setObjectName("deckTabBar");
  column_->addWidget(bar);
  tabBar_ = bar;
}

void DeckWindow::showScreen() {
  if (shownTab_ == model_.tab() && screen_) return;
  shownTab_ = model_.tab();
  // A tab change replaces the screen rather than updating it in place.
  auto* holder = new QWidget;
  holder->setObjectName("screenHolder");
  auto* padding = new QVBoxLayout(holder);
  padding->setContentsMargins(kScreenPadding, kScreenPadding, kScreenPadding, kScreenPadding);
  screen_ = makeDeckScreen(model_.tab(), service_, theme_,
                           {[this] { pickTab(DeckTab::activity, false); }, [this] { pickTab(DeckTab::connections, false); },
                            [this] { pickTab(DeckTab::tools, false); }, [this] { showQuestion(); }},
                           flows_);
  padding->addWidget(screen_, 0, Qt::AlignTop | Qt::AlignLeft);
  padding->setAlignment(screen_, Qt::AlignTop);
  screen_->setSizePolicy(QSizePolicy::Expanding, screen_->sizePolicy().verticalPolicy());
  padding->addStretch(1);
  // The keyboard on the old screen stays on the page. Left to Qt, it would
  // pass to the next control in Tab's order (the title row's Help) as the
  // screen is taken out: a question brings Live in place of the screen being
  // typed in, and a key still held there (Space, Return, repeating) would
  // press that control.
  if (QWidget* focus = window()->focusWidget(); focus && scroll_->widget() && scroll_->widget()->isAncestorOf(focus)) {
    scroll_->setFocus(Qt::OtherFocusReason);
  }
  if (auto* old = scroll_->takeWidget()) {
    // Later, as the change may come from inside the old screen; kept as a
    // child until then, so it never outlives the window or its service.
    old->hide();
    old->setParent(this);
    old->deleteLater();
  }
  scroll_->setWidget(holder);
  // The page, as a stop of Tab's, is read as the page of the screen it
  // shows ("Tools page"), apart from the screen and its panels.
  scroll_->setAccessibleName(screen_->accessibleName() + " page");
  holder->setAutoFillBackground(false);  // the scroll area fills it; the backdrop shows through
}

void DeckWindow::sync() {
  const bool tabChanged = shownTab_ != model_.tab();
  showScreen();
  if (tabChanged) tabBar_->selectionChanged();
  syncMore();
  syncChat();
  syncConfirmation();
}

void DeckWindow::syncMore() {
  if (model_.showsMore() == (moreSheet_ != nullptr)) return;
  if (!model_.showsMore()) {
    auto* sheet = std::exchange(moreSheet_, nullptr);
    sheet->close();
    sheet->deleteLater();
    keyboardBack();
    return;
  }
  moreSheet_ = new QDialog(this);
  moreSheet_->setObjectName("moreSheet");
  moreSheet_->setWindowTitle("More");
  moreSheet_->setWindowModality(Qt::WindowModal);
  moreSheet_->setMinimumSize(640, 520);
  DeckBackdrop::underlay(moreSheet_);
  auto* column = new QVBoxLayout(moreSheet_);
  column->setContentsMargins(0, 0, 0, 0);
  // Read and scrolled by the keys like the window's pages.
  auto* scroll = new PageScrollArea;
  scroll->setAccessibleName("More page");
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);  // the backdrop shows through
  QWidget* content = makeMoreSheetContent(service_, theme_);
  scroll->setWidget(content);
  content->setAutoFillBackground(false);
  column->addWidget(scroll);
  // Closing the sheet in any way is the only way its flag goes back.
  connect(moreSheet_, &QDialog::finished, this, [this, sheet = moreSheet_] {
    if (moreSheet_ != sheet) return;
    moreSheet_ = nullptr;
    model_.setShowsMore(false);
    sheet->deleteLater();
    keyboardBack();
  });
  moreSheet_->open();
}

void DeckWindow::syncChat() {
  if (model_.showsChat() == (chatOverlay_ != nullptr)) return;
  if (!model_.showsChat()) {
    auto* overlay = std::exchange(chatOverlay_, nullptr);
    overlay->hide();
    overlay->deleteLater();
    // Back where the chat was opened from.
    if (auto* chat = titleRow_->findChild<QWidget*>("chat")) chat->setFocus(Qt::OtherFocusReason);
    return;
  }
  chatOverlay_ = new ChatOverlay(service_, theme_,
                                 [this] {
                                   model_.closeChat();
                                   syncChat();
                                 },
                                 this);
  chatOverlay_->setGeometry(rect());
  chatOverlay_->raise();
  chatOverlay_->show();
  chatOverlay_->panel()->focusComposer();
}

void DeckWindow::syncConfirmation() {
  const auto& wanted = model_.confirmation();
  if (!wanted) {
    presentedId_.reset();
    if (auto* sheet = std::exchange(confirmationSheet_, nullptr)) {
      card_ = nullptr;
      // Only a card the user was at hands the keyboard on: a question
      // withdrawn while they work elsewhere takes nothing from there.
      const bool hadKeyboard = sheet->isActiveWindow();
      sheet->hide();
      sheet->deleteLater();
      std::erase_if(goneSheets_, [](const QPointer<QDialog>& gone) { return gone.isNull(); });
      goneSheets_.emplace_back(sheet);
      if (hadKeyboard) keyboardBack();
    }
    return;
  }
  // An asker the stop has not reached (one suspended, say) still waits:
  // its card stays, with nothing on it that could take effect.
  const bool stopped = service_.status() == kit::AgentStatus::emergencyStopped;
  if (presentedId_ == wanted->id && confirmationSheet_) {
    if (card_ && card_->setStopped(stopped)) confirmationSheet_->resize(confirmationSheet_->sizeHint());
    // Hidden with the window, say: shown again with it.
    if (!confirmationSheet_->isVisible() && isVisible()) bringCardForward(Keyboard::leaveWithAnotherProgram);
    return;
  }
  presentedId_ = wanted->id;
  if (!confirmationSheet_) {
    confirmationSheet_ = new CardSheet;
    confirmationSheet_->setObjectName("confirmationSheet");
    // Above whatever window of the application opens over it (the More
    // sheet, an alert), or a window manager's floating layer would be all
    // that kept it there.
    keepOnTop(confirmationSheet_);
    DeckBackdrop::underlay(confirmationSheet_);
    auto* column = new QVBoxLayout(confirmationSheet_);
    column->setContentsMargins(0, 0, 0, 0);
  }
  // Another first request takes the place of the one shown, with a new card.
  if (card_) {
    confirmationSheet_->layout()->removeWidget(card_);
    card_->hide();
    card_->deleteLater();  // it may be the card whose answer led here
  }
  card_ = new ConfirmationCard(*wanted, [this](CardAnswer lifetime) { answer(lifetime); }, clock_);
  card_->setStopped(stopped);
  for (auto* button : card_->findChildren<QPushButton*>()) {
    // Return and Command-Return are the card's keys wherever the focus is.
    button->setAutoDefault(false);
    button->installEventFilter(this);
  }
  confirmationSheet_->layout()->addWidget(card_);
  card_->show();
  confirmationSheet_->setWindowTitle(qstr(wanted->title));
  // As tall as the card asks, which it holds to its screen: adjustSize would
  // hold a window to two thirds of the screen, and a plain card on a 720 px
  // screen would scroll its last line out of view with room to spare.
  confirmationSheet_->resize(confirmationSheet_->sizeHint());
  if (confirmationSheet_->isVisible()) static_cast<CardSheet*>(confirmationSheet_)->placeAnew();
  bringCardForward(Keyboard::leaveWithAnotherProgram);
}

void DeckWindow::bringCardForward(Keyboard keyboard) {
  if (!confirmationSheet_) return;
  // A person typing in another program keeps the keyboard: keys meant there
  // would land on the card, and their Ctrl+Return a second on would allow.
  // The card comes up over the application's windows and asks for them; it
  // takes keys once they make it active.
  const bool leave = keyboard == Keyboard::leaveWithAnotherProgram && keyboardWithAnotherProgram();
  confirmationSheet_->setAttribute(Qt::WA_ShowWithoutActivating, leave);
  if (!confirmationSheet_->isVisible()) confirmationSheet_->show();
  QWindow* handle = confirmationSheet_->windowHandle();
  clock_.cancel(focusable_);
  if (leave) {
    ui::raise(confirmationSheet_);
    // For its arming time a click on it was meant for the window it came
    // over: it takes no focus a window manager would hand it on the click.
    if (handle) {
      handle->setFlag(Qt::WindowDoesNotAcceptFocus, true);
      focusable_ = clock_.schedule(ConfirmationCard::kArmingSeconds, [handle = QPointer<QWindow>(handle)] {
        if (handle) handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
      });
    }
    if (card_) {
      card_->setFocus();
      if (!confirmationSheet_->isActiveWindow()) card_->waitForActivation();
    }
    askAttention(confirmationSheet_);
    return;
  }
  if (handle) handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
  // No window manager may be there to keep a sheet above its window.
  raiseWithKeyboard(confirmationSheet_);
  if (card_) card_->setFocus();
}

bool DeckWindow::sheetShown() const {
  return (confirmationSheet_ && confirmationSheet_->isVisible()) || (moreSheet_ && moreSheet_->isVisible());
}

void DeckWindow::bringSheetsForward(Keyboard keyboard) {
  if (moreSheet_ && moreSheet_->isVisible()) {
    // What lies above the sheet (the gallery's report, the account's
    // deletion, each modal on it) stays above it, with the keyboard: the
    // sheet raised over them would take keys it is blocked from reading.
    std::vector<QWidget*> above = shownAbove(moreSheet_);
    std::erase(above, confirmationSheet_);
    ui::raise(moreSheet_);
    for (QWidget* each : above) ui::raise(each);
    if (keyboard == Keyboard::take || !keyboardWithAnotherProgram()) giveKeyboard(above.empty() ? moreSheet_ : above.back());
  }
  if (confirmationSheet_ && confirmationSheet_->isVisible()) bringCardForward(keyboard);
}

void DeckWindow::keyboardBack() { giveKeyboardBack(); }

bool DeckWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && card_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // A repeat stays one: it never allows.
      QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat());
      QCoreApplication::sendEvent(card_, &copy);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DeckWindow::showQuestion() {
  model_.presentPending();
  syncConfirmation();
  bringCardForward(Keyboard::take);
}

void DeckWindow::answer(CardAnswer lifetime) {
  auto request = model_.takeAnswered();
  syncConfirmation();
  if (request) service_.answer(*request, lifetime);
  // An allow given as the emergency stop tripped, before the card heard of
  // it, is turned away and the question still waits: its card comes back,
  // saying the stop is on.
  if (request && lifetime && service_.status() == kit::AgentStatus::emergencyStopped) {
    model_.presentPending();
    syncConfirmation();
  }
}

}  // namespace nurlo::ui
