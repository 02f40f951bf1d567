// What the window calls its clients, in one place: the title row's chip,
// Live's Clients card and the Clients tab's summary each count these, so
// the three read the same number on one screen. The on-device assistant is
// no MCP client: its row is listed with the clients, and its way in is the
// title row's Chat button, but no count includes it.
#pragma once

#include <string_view>
#include <vector>

#include "kit/mcp_client.h"

namespace nurlo::ui::ClientCount {

inline constexpr std::string_view kOnDeviceAssistantID = "apple-intelligence";

bool isOnDeviceAssistant(const kit::MCPClient& client);
bool isConnected(const kit::MCPClient& client);
// The rows that are clients, in the service's order.
std::vector<kit::MCPClient> clients(const std::vector<kit::MCPClient>& rows);
int connected(const std::vector<kit::MCPClient>& rows);

}  // namespace nurlo::ui::ClientCount
