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
  bool done = false;
  if (on) {
    FileIO::ensureDirectory(UserPaths::runtimeDirectory(), 0700);
    done = FileIO::writeAtomically(emergencyStopMarkerPath(),
                                   Iso8601::format(std::chrono::system_clock::now()) + "\n", 0600);
  } else {
    done = FileIO::remove(emergencyStopMarkerPath());
  }
  // The stop's own flag is dropped once its marker reads as gone, so its
  // trip must not read the look-up cached from before the write.
  StopMarkerWatch::shared().noteChange();
  return done;
}

}  // namespace nurlo::SharedRuntimeControl
