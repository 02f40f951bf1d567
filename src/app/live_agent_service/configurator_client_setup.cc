/*
 * Lets the dashboard service drive the client configurator through the ClientSetup interface, so
 * the service can be run against another implementation. Arguments and results pass through
 * unchanged, except that a heal result is repacked into the interface's own type. The configurator
 * is only referenced, and background jobs call in here too, so it has to stay alive until the last
 * of them ends.
 */
#include "app/live_agent_service/configurator_client_setup.h"

#include "app/client_configurator/client_configurator.h"

namespace nurlo {

std::vector<kit::MCPClient> ConfiguratorClientSetup::clients(const std::map<std::string, std::string>& feedback,
                                                             const std::vector<std::string>& connectedClientNames) {
  return configurator_.clients(feedback, connectedClientNames);
}
// With no value, the service opens its own config folder instead of a client's file.
std::optional<std::string> ConfiguratorClientSetup::configURL(const std::string& id) {
  return configurator_.configURL(id);
}
std::string ConfiguratorClientSetup::configText(const std::string& id) { return configurator_.configText(id); }
std::expected<std::string, ConfigError> ConfiguratorClientSetup::configure(const std::string& id, bool connected) {
  return configurator_.configure(id, connected);
}
// The result stays non-const so that its lines and errors can be moved out. The error texts
// already begin with "Error: ", whereas the service adds that prefix itself to a failure from
// configure().
ClientSetup::HealResult ConfiguratorClientSetup::healInstalledClients() {
  auto healed = configurator_.healInstalledClients();
  return {std::move(healed.lines), std::move(healed.errors)};
}
std::vector<std::string> ConfiguratorClientSetup::bringUpInstalledClients(const std::set<std::string>& connectedIDs) {
  return configurator_.bringUpInstalledClients(connectedIDs);
}
std::string ConfiguratorClientSetup::restart(const std::string& id, bool connected) {
  return configurator_.restart(id, connected);
}
std::string ConfiguratorClientSetup::launchOllamaBridge(const std::optional<std::string>& model) {
  return configurator_.launchOllamaBridge(model);
}
std::vector<std::string> ConfiguratorClientSetup::listOllamaModels() { return configurator_.listOllamaModels(); }

}  // namespace nurlo
