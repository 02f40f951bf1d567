// The application's delegate: starts the server backend and then the user
// interface, once, after the application has finished launching.
#pragma once

namespace nurlo::ui {

class AppShell {
 public:
  static AppShell& shared();

  // Called once by the application when its launch is complete.
  void applicationDidFinishLaunching();

  // Asked to show the application again (a second start hands over to this
  // one); answers whether it handled it.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);

 private:
  AppShell() = default;
  bool started_ = false;
};

}  // namespace nurlo::ui
