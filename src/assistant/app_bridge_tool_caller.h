// The assistant's way to the server's tools in the application: the app
// bridge, which runs each call through the gateway in the assistant's own
// session under the client name "Apple Intelligence".
#pragma once

#include "assistant/server_tool_caller.h"

namespace nurlo {

class AppBridgeToolCaller final : public ServerToolCaller {
 public:
  std::string callTool(const std::string& name, const nlohmann::json& arguments, bool afterOutsideText) override;
  void endExchange() override;
};

}  // namespace nurlo
