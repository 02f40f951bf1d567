#include "ui/widgets/app_shell.h"

#include <QApplication>
#include <QTimer>

#include "runtime/app_backend.h"
#include "ui/screens/sidebar_item.h"
#include "ui/widgets/app_ui.h"

namespace nurlo::ui {

AppShell& AppShell::shared() {
  static AppShell* shell = new AppShell();  // lives as long as the application
  return *shell;
}

void AppShell::applicationDidFinishLaunching() {
  QApplication::setWindowIcon(AppUI::appIcon());
  startQORVELAppBackend();
  if (started_) return;
  started_ = true;
  // After launch has returned, so the backend is serving before any window exists.
  QTimer::singleShot(0, qApp, [] { AppUI::shared().start(); });
}

bool AppShell::applicationShouldHandleReopen(bool) {
  QTimer::singleShot(0, qApp, [] { AppUI::shared().openMain(SidebarItem::home); });
  return true;
}

}  // namespace nurlo::ui
