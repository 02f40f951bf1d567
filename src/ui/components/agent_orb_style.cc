/*
 * Sorts the statuses into three looks, calm, bright and still, and varies only the speed or the
 * opacity within each. A field a helper doesn't set keeps the struct's default, so changing a
 * default changes these looks too.
 */
#include "ui/components/agent_orb_style.h"

#include <utility>

namespace nurlo::ui {

namespace {

AgentOrbStyle calm(double speed) { return AgentOrbStyle{.speed = speed}; }

AgentOrbStyle bright(double speed) {
  return AgentOrbStyle{.speed = speed,
                       .pulseDepth = 0.045,
                       .strands = 5,
                       .strandOpacity = 0.88,
                       .haloCyanOpacity = 0.46,
                       .coreWhiteOpacity = 0.36};
}

AgentOrbStyle stillStyle(double opacity) { return AgentOrbStyle{.still = true, .blur = 8, .opacity = opacity}; }

}  // namespace

AgentOrbStyle AgentOrbStyle::forStatus(kit::AgentStatus status) {
  using enum kit::AgentStatus;
  switch (status) {
    case offline: return stillStyle(0.42);
    case ready: return calm(0.65);
    case observing: return bright(1.05);
    case acting: return bright(1.9);
    case waiting: return calm(1.05);
    case paused: return stillStyle(1);
    // The slowest of the moving looks: one pulse takes about 16.6 s, against 2.4 s for acting.
    case confirmationRequired:
    case blocked:
    case failed: return calm(0.28);
    case verifying: return bright(1.9);
    case emergencyStopped: return stillStyle(0.42);
  }
  // Reached only by a value outside the enum, which is undefined behaviour, so a new status needs
  // its own case.
  std::unreachable();
}

}  // namespace nurlo::ui
