/*
 * Tells the on-device assistant's row from real clients by its id and counts the connected ones.
 * clients() and connected() apply the same test, so with the assistant and two clients all
 * connected, clients() keeps two rows and connected() returns 2.
 */
#include "ui/screens/client_count.h"

#include <algorithm>

namespace nurlo::ui::ClientCount {

bool isOnDeviceAssistant(const kit::MCPClient& client) { return client.id == kOnDeviceAssistantID; }

bool isConnected(const kit::MCPClient& client) {
  return std::holds_alternative<kit::MCPClient::Connected>(client.state);
}

std::vector<kit::MCPClient> clients(const std::vector<kit::MCPClient>& rows) {
  std::vector<kit::MCPClient> kept;
  for (const kit::MCPClient& row : rows) {
    if (!isOnDeviceAssistant(row)) kept.push_back(row);
  }
  return kept;
}

int connected(const std::vector<kit::MCPClient>& rows) {
  return static_cast<int>(
      std::ranges::count_if(rows, [](const kit::MCPClient& row) { return !isOnDeviceAssistant(row) && isConnected(row); }));
}

}  // namespace nurlo::ui::ClientCount
