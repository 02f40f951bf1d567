// The application object of the application role: a QApplication that stays
// up without windows (the listener and the scheduler keep working) and hands
// its launch to the shell.
#pragma once

#include <QApplication>

namespace nurlo::ui {

class AppShell;

class QORVELApplication : public QApplication {
 public:
  // Qt keeps a reference to argc, so it must outlive the application.
  QORVELApplication(int& argc, char** argv);
  ~QORVELApplication() override;

  // Installs the shell as the delegate, then tells it the launch is done;
  // also listens for a second start asking for the window.
  void finishLaunching();

  AppShell* delegate() const { return delegate_; }

 private:
  AppShell* delegate_ = nullptr;
  uint64_t reopenObserver_ = 0;
};

}  // namespace nurlo::ui
