// The client set-up of the application: each call goes to a client
// configurator as it is.
#pragma once

#include "app/live_agent_service/client_setup.h"

namespace nurlo {

class ClientConfigurator;

class ConfiguratorClientSetup final : public ClientSetup {
 public:
  // The configurator must outlive this.
  explicit ConfiguratorClientSetup(const ClientConfigurator& configurator) : configurator_(configurator) {}

  std::vector<kit::MCPClient> clients(const std::map<std::string, std::string>& feedback,
                                      const std::vector<std::string>& connectedClientNames) override;
  std::optional<std::string> configURL(const std::string& id) override;
  std::string configText(const std::string& id) override;
  std::expected<std::string, ConfigError> configure(const std::string& id, bool connected) override;
  HealResult healInstalledClients() override;
  std::vector<std::string> bringUpInstalledClients(const std::set<std::string>& connectedIDs) override;
  std::string restart(const std::string& id, bool connected) override;
  std::string launchOllamaBridge(const std::optional<std::string>& model) override;
  std::vector<std::string> listOllamaModels() override;

 private:
  const ClientConfigurator& configurator_;
};

}  // namespace nurlo
