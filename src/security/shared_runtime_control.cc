#include "security/shared_runtime_control.h"

#include <chrono>

#include "security/stop_marker_watch.h"
#include "support/file_io.h"
#include "support/iso8601.h"
#include "support/user_paths.h"

namespace nurlo::SharedRuntimeControl {

std::string emergencyStopMarkerPath() { return UserPaths::runtimeDirectory() + "/emergency-stop"; }

bool emergencyStopActive() { return StopMarkerWatch::shared().markerPresent(); }

bool setEmergencyStop(bool on) {
  if (!on) return FileIO::remove(emergencyStopMarkerPath());
  FileIO::ensureDirectory(UserPaths::runtimeDirectory(), 0700);
  return FileIO::writeAtomically(emergencyStopMarkerPath(),
                                 Iso8601::format(std::chrono::system_clock::now()) + "\n", 0600);
}

}  // namespace nurlo::SharedRuntimeControl
