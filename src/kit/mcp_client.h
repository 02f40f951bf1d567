// One MCP client as the dashboard lists it: a configured client application
// or the client of one session.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace nurlo::kit {

struct MCPClient {
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  struct ConfiguredOffline {
    bool operator==(const ConfiguredOffline&) const = default;
  };
  struct NotConfigured {
    bool operator==(const NotConfigured&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
  using State = std::variant<Connected, ConfiguredOffline, NotConfigured, Error>;

  std::string id;  // the set-up identifier, or the session's
  std::string name;
  std::string detail;
  State state;
  // The client set-up knows it: it has a config to show and can be set up
  // or restarted. A client known only by the name it reported has neither.
  bool configurable = true;

  bool operator==(const MCPClient&) const = default;
};

}  // namespace nurlo::kit

template <>
struct std::hash<nurlo::kit::MCPClient::State> {
  size_t operator()(const nurlo::kit::MCPClient::State& state) const noexcept;
};

template <>
struct std::hash<nurlo::kit::MCPClient> {
  size_t operator()(const nurlo::kit::MCPClient& client) const noexcept;
};
