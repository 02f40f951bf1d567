/*
 * Hands the assistant's tool calls and the end of its exchange to QORVELAppBridge, keeping no
 * state and returning the bridge's reply unaltered.
 */
#include "assistant/app_bridge_tool_caller.h"

#include <nlohmann/json.hpp>

#include "runtime/qorvel_app_bridge.h"

namespace nurlo {

std::string AppBridgeToolCaller::callTool(const std::string& name, const nlohmann::json& arguments,
                                          bool afterOutsideText) {
  return QORVELAppBridge::callTool(name, arguments, afterOutsideText);
}

void AppBridgeToolCaller::endExchange() { QORVELAppBridge::endAssistantExchange(); }

}  // namespace nurlo
