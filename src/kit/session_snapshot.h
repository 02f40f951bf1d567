// One client session with its grants, as the live screen shows it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kit/agent_status.h"
#include "kit/grant.h"
#include "kit/mcp_client.h"
#include "kit/uuid.h"

namespace nurlo::kit {

struct SessionSnapshot {
  Uuid id;
  MCPClient client;
  std::chrono::system_clock::time_point startedAt;
  std::optional<std::chrono::system_clock::time_point> endedAt;  // none while open
  std::optional<std::string> controlledApp;
  std::optional<std::string> currentActionLabel;  // none when idle
  int64_t actionCount = 0;
  int64_t coordinateFallbacks = 0;
  AgentStatus status = AgentStatus::offline;
  std::vector<Grant> grants;

  bool operator==(const SessionSnapshot&) const = default;
};

}  // namespace nurlo::kit
