// The standalone status menu on a tray icon: the controller's rows become the
// icon's menu, rebuilt each time it opens. Nothing in the application builds
// it; the shell has its own status item.
#pragma once

#include <QMenu>
#include <QObject>
#include <functional>

#include "app/status_menu_controller.h"

class QSystemTrayIcon;

namespace nurlo::ui {

class StatusMenuAdapter : public QObject {
 public:
  using Facts = std::function<StatusMenuFacts()>;

  // `facts` is read each time the menu is built; the process's by default.
  explicit StatusMenuAdapter(Facts facts = StatusMenuController::currentFacts, QObject* parent = nullptr);
  ~StatusMenuAdapter() override;

  // Notes the running server and, where the desktop has a tray, shows the
  // icon with the menu.
  void applicationDidFinishLaunching();

  // Empties the menu and fills it from the rows anew.
  void rebuildMenu();

  QMenu& statusMenu() { return statusMenu_; }
  // The tray icon; none until launched, or where there is no tray.
  QSystemTrayIcon* extra() const { return extra_; }

 private:
  void fill(QMenu& menu, const std::vector<StatusMenuItem>& items);

  Facts facts_;
  StatusMenuController controller_;
  QMenu statusMenu_;
  QSystemTrayIcon* extra_ = nullptr;
};

}  // namespace nurlo::ui
