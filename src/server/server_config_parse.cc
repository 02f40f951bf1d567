// Reading the configuration file and the environment into a ServerConfig.
#include "server/server_config.h"

namespace nurlo {

ServerConfig ServerConfig::parse(const std::optional<std::string>& /*fileData*/, const std::string& /*sourcePath*/,
                                 const Environment& /*environment*/) {
  return ServerConfig{};
}

}  // namespace nurlo
