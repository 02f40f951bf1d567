// The colour of each case of the shared risk, status and activity models.
#pragma once

#include "kit/activity_kind.h"
#include "kit/agent_status.h"
#include "kit/risk_level.h"
#include "ui/design/system_color.h"

namespace nurlo::ui {

Tint tint(kit::RiskLevel risk);
Tint tint(kit::AgentStatus status);
Tint tint(kit::ActivityKind kind);

}  // namespace nurlo::ui
