#include "security/emergency_stop.h"

#include "support/file_io.h"
#include "support/user_paths.h"

namespace nurlo {

EmergencyStop& EmergencyStop::shared() {
  static EmergencyStop* stop = new EmergencyStop();
  return *stop;
}

bool EmergencyStop::isActive() const {
  {
    std::lock_guard guard(lock_);
    if (active_) return true;
  }
  return SharedRuntimeControl::emergencyStopActive();
}

bool SharedRuntimeControl::emergencyStopActive() {
  return FileIO::exists(UserPaths::runtimeDirectory() + "/emergency-stop");
}

void installEmergencyStopHotKey() {}

}  // namespace nurlo
