#include "capabilities/system_info.h"

#include <sys/utsname.h>

#include "security/emergency_stop.h"
#include "server/server_config.h"

namespace nurlo {

std::string systemInfo() {
  ServerConfig config = activeConfig();
  utsname names{};
  std::string arch = uname(&names) == 0 ? names.machine : "unknown";
  auto onOff = [](bool value) { return value ? "enabled" : "disabled"; };
  std::string text;
  text += "arch=" + arch + "\n";
  text += std::string("shell=") + onOff(config.policy.shellEnabled) + "\n";
  text += std::string("audio=") + onOff(config.policy.audioEnabled) + "\n";
  text += std::string("coordinate_input=") + onOff(config.policy.coordinateInputEnabled) + "\n";
  text += std::string("emergency_stop=") + (EmergencyStop::shared().isActive() ? "on" : "off");
  return text;
}

}  // namespace nurlo
