/*
 * Reduces server state and gateway texts to the dashboard's enums with pure functions that hold no
 * state. Tests run from the most to the least pressing, so their order is part of the result.
 */
#include "kit/agent_service_rules.h"

namespace nurlo::kit::AgentServiceRules {

AgentStatus status(bool emergencyStopActive, size_t waitingConfirmations, bool paused, bool callRunning) {
  if (emergencyStopActive) return AgentStatus::emergencyStopped;
  // A waiting question outranks a pause: one confirmation while paused shows confirmationRequired.
  if (waitingConfirmations > 0) return AgentStatus::confirmationRequired;
  if (paused) return AgentStatus::paused;
  if (callRunning) return AgentStatus::acting;
  return AgentStatus::ready;
}

RiskLevel activityRisk(std::string_view gatewayRisk) {
  if (gatewayRisk == "readOnly" || gatewayRisk == "low") return RiskLevel::low;
  if (gatewayRisk == "reversible" || gatewayRisk == "dataChanging" || gatewayRisk == "medium") return RiskLevel::medium;
  // Unknown or empty text counts as high, so a new gateway level is not understated.
  return RiskLevel::high;
}

ActivityKind activityKind(std::string_view outcome, bool usedCoordinateFallback, std::string_view tool) {
  if (outcome.find("deny") != std::string_view::npos) return ActivityKind::policyDenial;
  // Precedes the tool tests, so a Shell call that used the fallback is shown as
  // coordinateFallback.
  if (usedCoordinateFallback) return ActivityKind::coordinateFallback;
  if (tool == "Shell") return ActivityKind::shellCommand;
  if (tool.starts_with("files_") || tool.starts_with("cleanup_")) return ActivityKind::fileOperation;
  if (tool.starts_with("inspect") || tool == "Screenshot" || tool == "read_text") return ActivityKind::observation;
  return ActivityKind::semanticAction;
}

ActivityEntry::Result activityResult(std::string_view outcome) {
  // Tested first, so an outcome containing both words is blocked, not failed.
  if (outcome.find("deny") != std::string_view::npos) return ActivityEntry::Result::blocked;
  if (outcome.find("fail") != std::string_view::npos) return ActivityEntry::Result::failed;
  return ActivityEntry::Result::done;
}

}  // namespace nurlo::kit::AgentServiceRules
