#include "runtime/app_stop_chord.h"

#include <cstdlib>
#include <string>

#include "platform/x_display_key_monitor.h"
#include "security/emergency_stop_hot_key.h"
#include "support/warn.h"

namespace nurlo::AppStopChord {

void install() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  auto monitor = XDisplayKeyMonitor::open(display, {emergencyStopChord()});
  if (!monitor) {
    warn("Control-Option-Shift-Escape does not trip the emergency stop on this display: " + monitor.error() + ".");
    return;
  }
  // Never destroyed: the watch lasts as long as the process, as the Mac's
  // key monitors do.
  XDisplayKeyMonitor* kept = monitor->release();
  watchForEmergencyStopChord(*kept);
}

}  // namespace nurlo::AppStopChord
