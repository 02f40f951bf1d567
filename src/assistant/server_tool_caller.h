// How the assistant's Mac actions reach the server's own tools: one call by
// tool name with a JSON object of arguments, answered with the text the
// gateway's result stands for (a refusal or failure as its message). The
// application's bridge is the real one; tests script their own.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace nurlo {

class ServerToolCaller {
 public:
  virtual ~ServerToolCaller() = default;
  // Blocks until the tool has run; never throws.
  virtual std::string callTool(const std::string& name, const nlohmann::json& arguments) = 0;
};

}  // namespace nurlo
