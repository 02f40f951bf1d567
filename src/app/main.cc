// Process entry: choose between the worker and the menu-bar application.
#include <cstring>
#include <string>
#include <vector>

#include "platform/notification_relay.h"
#include "runtime/app_entry.h"
#include "runtime/server_entry.h"
#include "support/allocator_tuning.h"
#include "support/icu_startup.h"
#include "support/process_lifecycle.h"

namespace {

// A worker is what an MCP client spawns (a pipe or socket on stdin, or
// "--app-stdio"), and also any start with arguments: a subcommand or option
// typed in a terminal, or the launch agent, must not open the application.
bool isWorker(const std::vector<std::string>& arguments) {
  for (const auto& argument : arguments) {
    if (argument == "--app-stdio") return true;
  }
  if (nurlo::standardInputIsFromAClient()) return true;
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (!arguments[i].starts_with("-psn_")) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so every thread inherits the mask and every
  // arena the allocator's settings.
  nurlo::ProcessLifecycle::blockStopSignals();
  nurlo::AllocatorTuning::forServing();
  nurlo::IcuStartup::initialize();
  std::vector<std::string> arguments(argv, argv + argc);
  nurlo::setProcessArguments(arguments);
  // Both roles: a worker's confirmation must reach the application's window.
  nurlo::NotificationRelay::enableForProcess();
  if (isWorker(arguments)) {
    nurlo::qorvelMain();
    return 0;
  }
  nurlo::qorvelAppMain(argc, argv);
}
