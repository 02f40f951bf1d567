#include "assistant/app_bridge_tool_caller.h"

#include <nlohmann/json.hpp>

#include "runtime/qorvel_app_bridge.h"

namespace nurlo {

std::string AppBridgeToolCaller::callTool(const std::string& name, const nlohmann::json& arguments) {
  return QORVELAppBridge::callTool(name, arguments);
}

}  // namespace nurlo
