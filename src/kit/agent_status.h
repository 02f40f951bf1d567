// The agent's state as the dashboard's orb, status line and menu show it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace nurlo::kit {

enum class AgentStatus {
  offline,
  ready,
  observing,
  acting,
  waiting,
  paused,
  confirmationRequired,
  blocked,
  verifying,
  failed,
  emergencyStopped,
};

std::string_view toString(AgentStatus status);
// Exact raw texts only: "Ready" (a label) gives none.
std::optional<AgentStatus> agentStatusFrom(std::string_view text);
std::string_view label(AgentStatus status);
std::string_view symbolName(AgentStatus status);
// Busy with a call: acting, waiting or verifying.
bool isLive(AgentStatus status);
const std::vector<AgentStatus>& agentStatuses();

}  // namespace nurlo::kit
