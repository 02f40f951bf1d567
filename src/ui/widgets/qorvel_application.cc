/*
 * Connects the Qt application to the shared shell: it launches the shell, and on a reopen notice
 * tells it whether any top-level window is visible.
 */
#include "ui/widgets/qorvel_application.h"

#include <QMetaObject>
#include <QWidget>

#include "platform/platform.h"
#include "runtime/app_entry.h"
#include "support/main_queue.h"
#include "ui/widgets/app_shell.h"

namespace nurlo::ui {

QORVELApplication::QORVELApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The status item, the listener and the scheduler outlive every window.
  setQuitOnLastWindowClosed(false);
}

QORVELApplication::~QORVELApplication() {
  if (reopenObserver_ != 0) platform().notifications().removeObserver(reopenObserver_);
}

void QORVELApplication::finishLaunching() {
  delegate_ = &AppShell::shared();
  reopenObserver_ = platform().notifications().addObserver(kAppReopenNotification, [this](const std::string&,
                                                                                            const std::string&) {
    // Windows are checked when the posted task runs, not when the notice arrives.
    MainQueue::post([this] {
      bool visible = false;
      for (QWidget* window : topLevelWidgets()) visible = visible || window->isVisible();
      if (delegate_) delegate_->applicationShouldHandleReopen(visible);
    });
  });
  // Comes last, so a notice during the shell's launch finds both observer and delegate in place.
  delegate_->applicationDidFinishLaunching();
}

}  // namespace nurlo::ui
