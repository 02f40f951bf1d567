// The application's user interface: the status item with its menu (where
// the desktop has a tray), the main window hosting the dashboard, the
// first-run onboarding window, what a waiting confirmation brings forward,
// and the rules that switch the activation policy and the monitoring as
// windows open and close. Everything here runs on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/agent_service.h"
#include "platform/distributed_notifications.h"
#include "ui/screens/app_navigation.h"
#include "ui/widgets/deck_window.h"

class QIcon;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

namespace nurlo::ui {

class OnboardingView;

class AppUI : public QObject {
 public:
  // What the shell drives of the live service and the server beyond the
  // dashboard protocol.
  struct Hooks {
    std::function<void()> refresh;
    // An immediate refresh, and the periodic one unless it already runs.
    std::function<void()> startMonitoring;
    std::function<void()> stopMonitoring;
    // Trips the emergency stop of every process.
    std::function<void()> emergencyStop;
    // Ends the application.
    std::function<void()> terminate;
  };

  // Kept and switched as the macOS shell would; here it changes nothing on
  // screen: the Dock icon comes and goes only in this value.
  enum class ActivationPolicy { regular, accessory };

  // `home` holds the defaults store with "qorvel.onboardingDone";
  // `notifications` carries the confirmations' attention calls, none for no
  // listener.
  AppUI(kit::AgentService& service, Hooks hooks, std::string home,
        DistributedNotifications* notifications = nullptr, QObject* parent = nullptr);
  ~AppUI() override;

  // The application's one user interface, over the one live service,
  // created on first use on the main thread once the backend runs.
  static AppUI& shared();

  // The icon that stands for the application bundle's.
  static QIcon appIcon();
  // The tray's image: the application icon at 18 × 18.
  static QIcon statusIcon();

  // The two windows as the application makes them, around their content:
  // the main window (960 × 640, at least 880 × 560) and the onboarding (a
  // fixed 640 × 480 above other windows, on the deck's backdrop). The render
  // program draws its pictures in the same windows.
  static QMainWindow* makeMainWindow(DeckWindow* content);
  static QMainWindow* makeOnboardingWindow(OnboardingView* content);

  kit::AgentService& service() const { return service_; }
  AppNavigation& navigation() { return navigation_; }
  ActivationPolicy activationPolicy() const { return policy_; }
  QSystemTrayIcon* statusItem() const { return statusItem_; }
  QMenu* statusMenu() const { return statusMenu_.get(); }
  QWidget* mainWindow() const { return mainWindow_; }
  DeckWindow* deckWindow() const { return deckWindow_; }
  QWidget* onboardingWindow() const { return onboardingWindow_; }
  bool onboardingDone() const;

  // Switches to the regular policy, installs the status item and the
  // confirmation listener, and opens the main window, or the onboarding
  // until it has been completed.
  void start();

  // Installed only where the desktop offers a tray.
  void installStatusItem();
  void rebuildStatusMenu();
  std::string serviceStatusTitle() const;
  // The menu is about to open: it always shows fresh state.
  void menuNeedsUpdate();

  void openMain(SidebarItem selection);
  void restoreKeyWindow();
  void showOnboarding();
  // Each confirmation announced from any process of the user brings the
  // main window forward, for the life of the application.
  void listenForConfirmations();
  // A confirmation waits: refresh, and bring the main window forward, whose
  // sheet presents it.
  void confirmationArrived();

  void openDashboard() { openMain(SidebarItem::home); }
  void openSettings() { openMain(SidebarItem::settings); }
  void reloadMCPClients();
  void toggleEmergencyStop();
  void exitApplication();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void windowWillClose(QWidget* window);
  void foregroundPolicy();
  bool onboardingShown() const;
  // Raises the window under the application's windows above it, which stay
  // in their order (the onboarding goes above the main window); answers the
  // one then on top, which takes the keyboard.
  QWidget* raiseUnderOwnWindows(QWidget* window);
  void keepOnboardingAbove();
  void mainWindowActivated();
  // Shows the window and brings it forward with the keyboard; a question's
  // leaves the keyboard with another program's window that has it.
  void bringForward(QWidget* window, DeckWindow::Keyboard keyboard = DeckWindow::Keyboard::take);
  void bringMainForward(SidebarItem selection, DeckWindow::Keyboard keyboard);
  void finishOnboarding();

  kit::AgentService& service_;
  Hooks hooks_;
  std::string home_;
  DistributedNotifications* notifications_;
  std::optional<DistributedNotifications::Token> confirmationObserver_;
  std::optional<DistributedNotifications::Token> withdrawnObserver_;
  AppNavigation navigation_;
  ActivationPolicy policy_ = ActivationPolicy::accessory;
  QSystemTrayIcon* statusItem_ = nullptr;
  std::unique_ptr<QMenu> statusMenu_;
  QPointer<QWidget> mainWindow_;
  DeckWindow* deckWindow_ = nullptr;
  QPointer<QWidget> onboardingWindow_;
};

}  // namespace nurlo::ui
