/*
 * Checks the word shown for a client and whether it counts as connected. The word comes from the
 * detail when that holds the set-up marker, else from the state; the connection comes from the
 * state alone.
 */
#include "ui/design/client_presence.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

using kit::MCPClient;

TEST(ClientPresence, WordsForDetailAndState) {
  struct Case {
    std::string detail;
    MCPClient::State state;
    std::string_view word;
    bool connected;
  };
  // The marker ends in the single ellipsis character and wins even over an error, yet such a
  // client is still not connected.
  const Case cases[] = {
      {"Configuring…", MCPClient::Connected{}, "Setting up", true},
      {"Configuring…", MCPClient::Error{"boom"}, "Setting up", false},
      {"Configuring…", MCPClient::NotConfigured{}, "Setting up", false},
      // Three full stops are not the set-up's marker: the state decides.
      {"Configuring...", MCPClient::Connected{}, "Ready", true},
      {"Configuring...", MCPClient::ConfiguredOffline{}, "Offline", false},
      {"", MCPClient::NotConfigured{}, "Not set up", false},
      {"", MCPClient::Error{""}, "Needs attention", false},
      {"x", MCPClient::Error{"Connection error"}, "Needs attention", false},
  };
  for (const auto& c : cases) {
    const MCPClient client{"id", "Name", c.detail, c.state};
    EXPECT_EQ(presenceWord(client), c.word) << c.detail;
    EXPECT_EQ(isConnected(client), c.connected) << c.detail;
  }
}

}  // namespace
}  // namespace nurlo::ui
