#include "ui/widgets/app_shell.h"

#include "runtime/app_backend.h"

namespace nurlo::ui {

AppShell& AppShell::shared() {
  static AppShell* shell = new AppShell();  // lives as long as the application
  return *shell;
}

void AppShell::applicationDidFinishLaunching() {
  startQORVELAppBackend();
  if (started_) return;
  started_ = true;
}

bool AppShell::applicationShouldHandleReopen(bool) { return true; }

}  // namespace nurlo::ui
