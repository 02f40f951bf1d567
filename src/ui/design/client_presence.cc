/*
 * Reads a client's state variant for the dashboard: one function tests for the connected
 * alternative, the other picks a word, letting the set-up detail override the state.
 */
#include "ui/design/client_presence.h"

namespace nurlo::ui {

namespace {
// Joins several lambdas into one callable, so overload resolution picks the lambda for the
// alternative held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
}  // namespace

bool isConnected(const kit::MCPClient& client) {
  return std::holds_alternative<kit::MCPClient::Connected>(client.state);
}

std::string_view presenceWord(const kit::MCPClient& client) {
  // The client set-up writes this exact detail, with the one-character ellipsis.
  if (client.detail == "Configuring…") return "Setting up";
  // The visit compiles only while each alternative of the state has a matching lambda.
  return std::visit(Overloaded{
                        [](const kit::MCPClient::Connected&) { return std::string_view("Ready"); },
                        [](const kit::MCPClient::ConfiguredOffline&) { return std::string_view("Offline"); },
                        [](const kit::MCPClient::NotConfigured&) { return std::string_view("Not set up"); },
                        [](const kit::MCPClient::Error&) { return std::string_view("Needs attention"); },
                    },
                    client.state);
}

}  // namespace nurlo::ui
