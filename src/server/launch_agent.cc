// The launch agent and the support folder.
#include "server/launch_agent.h"

namespace nurlo {

void migrateLegacySupportDirectory() {}

}  // namespace nurlo

namespace nurlo {

class ServerConfig;
bool installLaunchAgent(const ServerConfig&) { return false; }
bool uninstallLaunchAgent() { return true; }

}  // namespace nurlo
