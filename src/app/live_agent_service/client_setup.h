// What the live dashboard service needs of the MCP client set-up, as one
// interface: the application gives it the client configurator
// (ConfiguratorClientSetup), tests a scripted one. Everything but clients(),
// configURL() and configText() blocks while files are written and
// applications relaunched, so the service calls those off the main thread.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/client_configurator/config_error.h"
#include "kit/mcp_client.h"

namespace nurlo {

class ClientSetup {
 public:
  struct HealResult {
    std::vector<std::string> lines;
    std::map<std::string, std::string> errors;  // "Error: …" by client id
  };

  virtual ~ClientSetup() = default;

  // The rows of the connections screen, each with its feedback as detail.
  virtual std::vector<kit::MCPClient> clients(const std::map<std::string, std::string>& feedback,
                                              const std::vector<std::string>& connectedClientNames) = 0;
  virtual std::optional<std::string> configURL(const std::string& id) = 0;
  virtual std::string configText(const std::string& id) = 0;

  virtual std::expected<std::string, ConfigError> configure(const std::string& id, bool connected) = 0;
  virtual HealResult healInstalledClients() = 0;
  virtual std::vector<std::string> bringUpInstalledClients(const std::set<std::string>& connectedIDs) = 0;
  virtual std::string restart(const std::string& id, bool connected) = 0;
  virtual std::string launchOllamaBridge(const std::optional<std::string>& model) = 0;
  virtual std::vector<std::string> listOllamaModels() = 0;
};

}  // namespace nurlo
