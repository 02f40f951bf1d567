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
  // Blocks until the tool has run; never throws. `afterOutsideText` says the
  // model chose the call after reading text from outside (a window's, a web
  // page's), which may have been written to steer it: the gateway then asks
  // the user before anything that acts.
  virtual std::string callTool(const std::string& name, const nlohmann::json& arguments, bool afterOutsideText) = 0;
  // One exchange with the user has ended: what was granted for the session
  // ends with it.
  virtual void endExchange() = 0;
};

}  // namespace nurlo
