// The application role's side of process entry: what runs once main has
// decided this process is the application.
#pragma once

namespace nurlo {

// Sent by a second start to the application already running, which brings
// its window forward.
inline constexpr const char* kAppReopenNotification = "dev.nurlo.app.reopen";

// Hands over to the packaged app when needed, makes sure only one
// application runs per user, then loads the windows' module and runs the
// application; ends the process with its status.
[[noreturn]] void qorvelAppMain(int argc, char** argv);

// Ends the process with status 0 after a successful relaunch.
void relaunchPackagedAppThroughLaunchServicesIfNeeded();

}  // namespace nurlo
