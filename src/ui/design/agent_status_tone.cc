/*
 * Folds the agent's statuses into the few tones the main window distinguishes; the theme then
 * turns a tone into a colour.
 */
#include "ui/design/agent_status_tone.h"

#include <utility>

namespace nurlo::ui {

AgentStatusTone deckTone(kit::AgentStatus status) {
  using enum kit::AgentStatus;
  switch (status) {
    case offline: return AgentStatusTone::neutral;
    case ready: return AgentStatusTone::good;
    case observing:
    case acting:
    case verifying: return AgentStatusTone::live;
    case waiting:
    case paused:
    case confirmationRequired:
    case blocked:
    case failed:
    case emergencyStopped: return AgentStatusTone::warn;
  }
  // A new status needs its own case, since arriving here is undefined behaviour.
  std::unreachable();
}

}  // namespace nurlo::ui
