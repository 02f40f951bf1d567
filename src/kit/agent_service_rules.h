// The rules every dashboard service follows when it turns server state into
// the shared models, kept beside the protocol so that each implementation
// applies them alike.
#pragma once

#include <cstddef>
#include <string_view>

#include "kit/activity_entry.h"
#include "kit/activity_kind.h"
#include "kit/agent_status.h"
#include "kit/risk_level.h"

namespace nurlo::kit::AgentServiceRules {

// Stopped, else waiting confirmations, else paused, else a running call,
// else ready.
AgentStatus status(bool emergencyStopActive, size_t waitingConfirmations, bool paused, bool callRunning);

// The gateway's risk text on the dashboard's scale: "readOnly" or "low" is
// low; "reversible", "dataChanging" or "medium" is medium; anything else high.
RiskLevel activityRisk(std::string_view gatewayRisk);

// From the call's outcome text, its coordinate fallback and its tool; the
// first rule that applies wins.
ActivityKind activityKind(std::string_view outcome, bool usedCoordinateFallback, std::string_view tool);

// Blocked when the outcome mentions "deny", failed when it mentions "fail".
ActivityEntry::Result activityResult(std::string_view outcome);

}  // namespace nurlo::kit::AgentServiceRules
