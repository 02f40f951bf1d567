#include "runtime/app_entry.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

#include "platform/notification_relay.h"
#include "runtime/app_display.h"
#include "runtime/app_instance_lock.h"
#include "runtime/app_module.h"
#include "runtime/app_relaunch.h"
#include "support/private_tree.h"
#include "support/process_lifecycle.h"
#include "support/user_paths.h"
#include "support/warn.h"

namespace nurlo {

namespace {

[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Listener and scheduler threads may still be running: ending here avoids
  // tearing objects down underneath them.
  ::_exit(status);
}

}  // namespace

void relaunchPackagedAppThroughLaunchServicesIfNeeded() {
  if (AppRelaunch::relaunchIfNeeded(AppRelaunch::processFacts()) == AppRelaunch::Outcome::relaunched) endProcess(0);
}

void qorvelAppMain(int argc, char** argv) {
  // main blocked them for the worker's signal thread; the application has
  // none, and must end on SIGTERM like any desktop application.
  ProcessLifecycle::unblockStopSignals();
  relaunchPackagedAppThroughLaunchServicesIfNeeded();
  if (auto problem = UserPaths::problemAtStart()) {
    warn(*problem);
    endProcess(1);
  }
  // Before anything is claimed: without its windows this role cannot run at
  // all, and nothing would keep serving either.
  auto entry = AppModule::load();
  if (!entry) {
    warn(entry.error());
    endProcess(1);
  }
  // The state folder holds the bearer key, grants and the audit trail: as a
  // worker does, the app closes what was left open to others before it
  // reads or serves any of it.
  PrivateTree::tighten(UserPaths::supportDirectory());
  // Held for the life of the process; the system releases it when it ends.
  static std::optional<AppInstanceLock> instance = AppInstanceLock::acquire(UserPaths::runtimeDirectory());
  if (!instance) {
    // Straight to the other processes: this one has no observers to tell.
    if (auto* relay = NotificationRelay::process()) relay->post(kAppReopenNotification);
    warn("the app is already running for this user; it was asked to bring its window forward, and this start ends.");
    endProcess(0);
  }
  // The stop's chord is watched for once Qt has settled on a display.
  AppDisplay::prepare();
  endProcess((*entry)(argc, argv));
}

}  // namespace nurlo
