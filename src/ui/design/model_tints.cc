/*
 * Gives each risk level, agent status and activity kind its tint through one overload per model.
 * Results are either system colours or fixed colour tokens, both carried by the same tint type.
 */
#include "ui/design/model_tints.h"

#include <utility>

#include "ui/design/color.h"

namespace nurlo::ui {

Tint tint(kit::RiskLevel risk) {
  switch (risk) {
    case kit::RiskLevel::low: return SystemColor::secondary;
    case kit::RiskLevel::medium: return SystemColor::orange;
    case kit::RiskLevel::high: return SystemColor::red;
  }
  std::unreachable();
}

// Separate from the main window's tones and not interchangeable with them: waiting is secondary
// here but a warning there, and blocked is red here while paused is orange, though both share the
// warning tone.
Tint tint(kit::AgentStatus status) {
  using enum kit::AgentStatus;
  switch (status) {
    case offline:
    case waiting: return SystemColor::secondary;
    case ready: return SystemColor::green;
    case observing:
    case acting: return Color::agentCyanOnLight;
    case verifying: return SystemColor::accent;
    case paused:
    case confirmationRequired:
    case failed: return SystemColor::orange;
    case blocked:
    case emergencyStopped: return SystemColor::red;
  }
  // A status added to the model has to be given a case first, since falling through is undefined.
  std::unreachable();
}

Tint tint(kit::ActivityKind kind) {
  using enum kit::ActivityKind;
  switch (kind) {
    case observation: return SystemColor::secondary;
    case semanticAction: return Color::agentCyanOnLight;
    case coordinateFallback: return Color::agentMagentaOnLight;
    case fileOperation: return SystemColor::accent;
    case shellCommand:
    case policyDenial: return SystemColor::red;
    case userConfirmation:
    case verification: return SystemColor::green;
    case error: return SystemColor::orange;
  }
  std::unreachable();
}

}  // namespace nurlo::ui
