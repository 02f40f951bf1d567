#include "ui/widgets/app_ui.h"

#include <algorithm>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDialog>
#include <QIcon>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "app/live_agent_service/live_agent_service.h"
#include "app/user_defaults.h"
#include "confirmation/confirmation_attention.h"
#include "platform/platform.h"
#include "runtime/qorvel_app_bridge.h"
#include "support/main_queue.h"
#include "support/user_paths.h"
#include "ui/design/brand.h"
#include "ui/screens/shell_status_menu.h"
#include "ui/widgets/app_icon_data.h"
#include "ui/widgets/deck_backdrop.h"
#include "ui/widgets/deck_window.h"
#include "ui/widgets/input_stamps.h"
#include "ui/widgets/onboarding_view.h"
#include "ui/widgets/qt_alert_presenter.h"
#include "ui/widgets/qt_design.h"
#include "ui/widgets/window_to_front.h"

namespace nurlo::ui {

namespace {

constexpr const char* kOnboardingDone = "qorvel.onboardingDone";
constexpr int kStatusIconSize = 18;

void centre(QWidget* window) {
  if (auto* screen = QGuiApplication::primaryScreen()) {
    window->move(screen->availableGeometry().center() - window->rect().center());
  }
}

void call(const std::function<void()>& hook) {
  if (hook) hook();
}

// A menu item's image: the symbol drawn from the icon font; a name the font
// does not know gives an item without image.
QIcon symbolIcon(const std::string& name) {
  const QString glyph = symbolText(name);
  if (glyph.isEmpty()) return {};
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setFont(symbolFont(24));
  painter.setPen(QApplication::palette().color(QPalette::WindowText));
  painter.drawText(pixmap.rect(), Qt::AlignCenter, glyph);
  return QIcon(pixmap);
}

}  // namespace

AppUI::AppUI(kit::AgentService& service, Hooks hooks, std::string home, DistributedNotifications* notifications,
             QObject* parent)
    : QObject(parent), service_(service), hooks_(std::move(hooks)), home_(std::move(home)),
      notifications_(notifications), statusMenu_(std::make_unique<QMenu>()) {
  statusMenu_->setObjectName("statusMenu");
  // Closing the last window leaves the application running with its status
  // item, listener and backend.
  QApplication::setQuitOnLastWindowClosed(false);
  connect(statusMenu_.get(), &QMenu::aboutToShow, this, [this] { menuNeedsUpdate(); });
  // A card places a key in time by what input taught the application before
  // the card came, so the learning starts with the application.
  InputStamps::shared();
}

AppUI::~AppUI() {
  if (confirmationObserver_) notifications_->removeObserver(*confirmationObserver_);
  if (withdrawnObserver_) notifications_->removeObserver(*withdrawnObserver_);
  delete mainWindow_.data();
  delete onboardingWindow_.data();
  delete statusItem_;
}

AppUI& AppUI::shared() {
  static AppUI* ui = [] {
    // Both live as long as the application.
    LiveAgentService* live = LiveAgentService::makeLive(std::make_shared<QtAlertPresenter>()).release();
    Hooks hooks{[live] { live->refresh(); },
                [live] { live->startMonitoring(); },
                [live] { live->stopMonitoring(); },
                [] { QORVELAppBridge::emergencyStop(); },
                [] { QCoreApplication::quit(); }};
    return new AppUI(*live, std::move(hooks), UserPaths::home(), &currentPlatform()->notifications());
  }();
  return *ui;
}

QIcon AppUI::appIcon() {
  const auto bytes = AppIconData::png();
  QPixmap pixmap;
  if (!pixmap.loadFromData(bytes.data(), static_cast<unsigned>(bytes.size()), "PNG")) return {};
  return QIcon(pixmap);
}

QIcon AppUI::statusIcon() {
  QIcon icon = appIcon();
  if (icon.isNull()) icon = symbolIcon("cursorarrow");
  if (icon.isNull()) return {};
  return QIcon(icon.pixmap(kStatusIconSize, kStatusIconSize));
}

QMainWindow* AppUI::makeMainWindow(DeckWindow* content) {
  auto* window = new QMainWindow;
  window->setObjectName("mainWindow");
  window->setWindowTitle(qstr(Brand::shortName));
  window->setAccessibleName(window->windowTitle());
  window->setWindowIcon(appIcon());
  window->setCentralWidget(content);
  window->setMinimumSize(DeckWindow::minimumWidth, DeckWindow::minimumHeight);
  window->resize(960, 640);
  return window;
}

QMainWindow* AppUI::makeOnboardingWindow(OnboardingView* content) {
  // Titled, closable and miniaturizable; not resizable; floating above the
  // other windows.
  auto* window = new QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                                              Qt::WindowStaysOnTopHint);
  window->setObjectName("onboardingWindow");
  window->setWindowTitle(qstr("Welcome to " + std::string(Brand::shortName)));
  window->setAccessibleName(window->windowTitle());
  window->setWindowIcon(appIcon());
  DeckBackdrop::underlay(window);
  window->setCentralWidget(content);
  window->setFixedSize(640, 480);
  return window;
}

bool AppUI::onboardingDone() const { return UserDefaults(home_).boolean(kOnboardingDone); }

void AppUI::start() {
  // The application becoming active puts its visible window back in front.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) restoreKeyWindow();
  });
  foregroundPolicy();
  installStatusItem();
  listenForConfirmations();
  if (onboardingDone()) {
    openMain(SidebarItem::home);
  } else {
    showOnboarding();
  }
}

void AppUI::installStatusItem() {
  if (statusItem_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  statusItem_ = new QSystemTrayIcon(statusIcon());
  statusItem_->setObjectName("statusItem");
  statusItem_->setToolTip(qstr(Brand::shortName));
  statusItem_->setContextMenu(statusMenu_.get());
  rebuildStatusMenu();
  // A left click opens the menu too, as a menu-bar item does.
  connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
  });
  statusItem_->show();
}

std::string AppUI::serviceStatusTitle() const { return ShellStatusMenu::serviceStatusTitle(service_); }

void AppUI::rebuildStatusMenu() {
  using Action = ShellMenuRow::Action;
  statusMenu_->clear();
  for (const auto& row : ShellStatusMenu::rows(service_)) {
    if (row.separator) {
      statusMenu_->addSeparator();
      continue;
    }
    QAction* action = statusMenu_->addAction(symbolIcon(row.symbol), menuText(row.title));
    action->setEnabled(row.enabled);
    action->setProperty("symbolName", qstr(row.symbol));
    action->setProperty("accessibilityDescription", qstr(row.accessibilityDescription));
    if (!row.key.empty()) action->setShortcut(QKeySequence("Ctrl+" + qstr(row.key)));
    std::function<void()> run;
    switch (row.action) {
      case Action::none: break;
      case Action::openDashboard: run = [this] { openDashboard(); }; break;
      case Action::openSettings: run = [this] { openSettings(); }; break;
      case Action::reloadMCPClients: run = [this] { reloadMCPClients(); }; break;
      case Action::toggleEmergencyStop: run = [this] { toggleEmergencyStop(); }; break;
      case Action::exitApplication: run = [this] { exitApplication(); }; break;
    }
    // Queued: an action may rebuild this very menu.
    if (run) connect(action, &QAction::triggered, this, std::move(run), Qt::QueuedConnection);
  }
}

void AppUI::menuNeedsUpdate() {
  call(hooks_.refresh);
  rebuildStatusMenu();
}

void AppUI::foregroundPolicy() {
  // Setting the policy cannot fail here, so the shell's failure line is
  // never written.
  if (policy_ != ActivationPolicy::regular) policy_ = ActivationPolicy::regular;
}

bool AppUI::onboardingShown() const { return onboardingWindow_ && onboardingWindow_->isVisible(); }

QWidget* AppUI::raiseUnderOwnWindows(QWidget* window) {
  // What of the application lies above the window stays above it: an alert
  // being read when a question raises the main window, say, which where no
  // window manager keeps it there would go under the main window, and the
  // keyboard with it once the card is answered. The onboarding is above the
  // main window until it is finished or closed, wherever it lay.
  std::vector<QWidget*> above = shownAbove(window);
  if (window == mainWindow_ && onboardingShown() && std::ranges::find(above, onboardingWindow_.data()) == above.end())
    above.insert(above.begin(), onboardingWindow_.data());
  raise(window);
  for (QWidget* each : above) raise(each);
  return above.empty() ? window : above.back();
}

void AppUI::keepOnboardingAbove() {
  // A window manager raises the main window on a click or Alt+Tab without
  // asking the application: told the onboarding belongs to it, it keeps the
  // onboarding above it whatever raises it. A card, a window of its own,
  // still floats above both.
  if (onboardingShown() && mainWindow_ && mainWindow_->isVisible()) keepAbove(onboardingWindow_, mainWindow_);
}

void AppUI::bringForward(QWidget* window, DeckWindow::Keyboard keyboard) {
  // A question that comes while the person works in another program puts
  // nothing of the application's over their work but its card, and takes
  // no keyboard: shown, a window asks no window manager for it.
  const bool leave = keyboard == DeckWindow::Keyboard::leaveWithAnotherProgram && keyboardWithAnotherProgram();
  window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  window->setAttribute(Qt::WA_ShowWithoutActivating, leave);
  window->show();
  // Minimized, it would stay off the screen however raised, and with the
  // main window a window manager minimizes the onboarding that belongs to it.
  if (!leave) restoreMinimized(window);
  QWidget* top = leave ? window : raiseUnderOwnWindows(window);
  keepOnboardingAbove();
  // A card waiting stays on top with the keyboard: the window comes up under
  // it, and asks for no focus that a window manager would hand it later.
  if (deckWindow_ && deckWindow_->sheetShown()) {
    deckWindow_->bringSheetsForward(keyboard);
    return;
  }
  if (leave) return;
  // The keyboard goes to what is on top (the onboarding over the main
  // window, an alert), not to a window under it; given by the display, as
  // where no window manager runs Qt's own request is refused once another
  // program has moved the keyboard since.
  giveKeyboard(top);
}

void AppUI::openMain(SidebarItem selection) { bringMainForward(selection, DeckWindow::Keyboard::take); }

void AppUI::bringMainForward(SidebarItem selection, DeckWindow::Keyboard keyboard) {
  navigation_.setSelection(selection);
  call(hooks_.startMonitoring);
  foregroundPolicy();
  // Beside the main window the onboarding floats no longer: a window manager
  // would keep it above the main window whatever the user clicks, over Live's
  // Show question and the card it brings back.
  if (onboardingWindow_ && onboardingWindow_->windowHandle()) {
    onboardingWindow_->windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
  }
  if (mainWindow_) {
    bringForward(mainWindow_, keyboard);
    // Its sheets stay in front of it. Where no window manager keeps a dialog
    // above its parent, each question that arrives would otherwise bury the
    // card being read, and the click meant for it land on another window.
    deckWindow_->bringSheetsForward(keyboard);
    return;
  }
  deckWindow_ = new DeckWindow(service_, {[this] { return navigation_.selection(); },
                                          [this](SidebarItem item) { navigation_.setSelection(item); }});
  auto* window = makeMainWindow(deckWindow_);
  navigation_.subscribe([window = QPointer<DeckWindow>(deckWindow_)] {
    if (window) window->legacySelectionChanged();
  });
  centre(window);
  window->installEventFilter(this);
  mainWindow_ = window;
  bringForward(window, keyboard);
}

void AppUI::restoreKeyWindow() {
  QWidget* window = nullptr;
  if (onboardingShown()) {
    window = onboardingWindow_;
  } else if (mainWindow_ && mainWindow_->isVisible()) {
    window = mainWindow_;
  }
  if (!window) return;
  window->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  QWidget* top = raiseUnderOwnWindows(window);
  // A card waiting, or the More sheet, stays above whichever window came
  // back, with the keyboard: the application turns active after a card has
  // shown (its first time, late on a loaded machine, or once the focus left
  // it), and the card buried here would lose the click meant for it.
  if (deckWindow_ && mainWindow_ && mainWindow_->isVisible() && deckWindow_->sheetShown()) {
    deckWindow_->bringSheetsForward();
    return;
  }
  top->activateWindow();
}

void AppUI::showOnboarding() {
  call(hooks_.startMonitoring);
  foregroundPolicy();
  QPointer<AppUI> self(this);
  auto* view = new OnboardingView(
      service_.systemPermissions(),
      [self](const kit::SystemPermission& permission) {
        if (self) self->service_.requestSystemPermission(permission);
      },
      [self](const kit::SystemPermission& permission) {
        if (self) self->service_.openSystemSettings(permission);
      },
      [self] {
        // Queued: finishing closes the window the pressed button sits in.
        QTimer::singleShot(0, self, [self] {
          if (self) self->finishOnboarding();
        });
      });
  auto* window = makeOnboardingWindow(view);
  centre(window);
  window->installEventFilter(this);
  // A second onboarding replaces the first rather than stacking windows.
  if (onboardingWindow_) onboardingWindow_->deleteLater();
  onboardingWindow_ = window;
  bringForward(window);
  view->mainButton()->setFocus();
}

void AppUI::finishOnboarding() {
  // Saved off the main thread: another process may hold the store's folder
  // locked for as long as it likes, and nothing would redraw meanwhile.
  UserDefaults(home_).setBooleanSoon(kOnboardingDone, true);
  if (onboardingWindow_) onboardingWindow_->close();
  openMain(SidebarItem::home);
}

void AppUI::listenForConfirmations() {
  if (!notifications_ || confirmationObserver_) return;
  // Announcements arrive on the notifier's thread; the windows are the main
  // thread's.
  QPointer<AppUI> self(this);
  confirmationObserver_ = notifications_->addObserver(ConfirmationAttention::notificationName,
                                                      [self](const std::string&, const std::string&) {
                                                        MainQueue::post([self] {
                                                          if (self) self->confirmationArrived();
                                                        });
                                                      });
  // A closed question only takes its card down: nothing comes forward.
  withdrawnObserver_ = notifications_->addObserver(ConfirmationAttention::withdrawnName,
                                                   [self](const std::string&, const std::string&) {
                                                     MainQueue::post([self] {
                                                       if (self) call(self->hooks_.refresh);
                                                     });
                                                   });
}

void AppUI::confirmationArrived() {
  call(hooks_.refresh);
  bringMainForward(SidebarItem::home, DeckWindow::Keyboard::leaveWithAnotherProgram);
}

void AppUI::reloadMCPClients() { (void)service_.reloadMCPClients(); }

void AppUI::toggleEmergencyStop() {
  if (service_.status() == kit::AgentStatus::emergencyStopped) {
    service_.resume();
  } else {
    call(hooks_.emergencyStop);
    call(hooks_.refresh);
  }
  rebuildStatusMenu();
}

void AppUI::exitApplication() {
  call(hooks_.stopMonitoring);
  call(hooks_.terminate);
}

bool AppUI::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWidgetType()) {
    windowWillClose(static_cast<QWidget*>(watched));
  }
  if (event->type() == QEvent::WindowActivate && watched == mainWindow_) mainWindowActivated();
  return QObject::eventFilter(watched, event);
}

void AppUI::mainWindowActivated() {
  // With no window manager a click on the main window beside the onboarding
  // gives it the keyboard and leaves it where it lies, under the onboarding:
  // the keys would go to a window the user sees as behind. The onboarding
  // keeps the keyboard, as it keeps its place; a main window brought over it
  // by another program keeps what it was given.
  if (!onboardingShown() || windowManaged()) return;
  const auto above = shownAbove(mainWindow_);
  if (std::ranges::find(above, onboardingWindow_.data()) == above.end()) return;
  // Once Qt has finished handing the main window the focus.
  QTimer::singleShot(0, this, [this] {
    if (onboardingShown() && mainWindow_ && mainWindow_->isActiveWindow()) giveKeyboard(onboardingWindow_);
  });
}

void AppUI::windowWillClose(QWidget* window) {
  if (window == mainWindow_) policy_ = ActivationPolicy::accessory;
  if (window == onboardingWindow_) UserDefaults(home_).setBooleanSoon(kOnboardingDone, true);
  // Queued, so the check sees the windows' visibility after the close.
  QTimer::singleShot(0, this, [this] {
    const bool mainShown = mainWindow_ && mainWindow_->isVisible();
    const bool onboardingShown = onboardingWindow_ && onboardingWindow_->isVisible();
    if (!mainShown && !onboardingShown) call(hooks_.stopMonitoring);
  });
}

}  // namespace nurlo::ui
