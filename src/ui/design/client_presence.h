// How the dashboard words an MCP client's presence.
#pragma once

#include <string_view>

#include "kit/mcp_client.h"

namespace nurlo::ui {

bool isConnected(const kit::MCPClient& client);
// "Setting up" while the client set-up is writing its configuration,
// whatever the state; otherwise a word for the state.
std::string_view presenceWord(const kit::MCPClient& client);

}  // namespace nurlo::ui
