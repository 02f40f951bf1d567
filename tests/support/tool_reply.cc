/*
 * Calls a tool through the worker and returns its first content text and error flag; a missing
 * isError counts as false.
 */
#include "support/tool_reply.h"

namespace nurlo::testing {

ToolReply callTool(NurloProcess& worker, const std::string& name, nlohmann::json arguments) {
  nlohmann::json reply = worker.request("tools/call", {{"name", name}, {"arguments", std::move(arguments)}});
  const nlohmann::json& result = reply.at("result");
  return {result.at("content").at(0).at("text").get<std::string>(), result.value("isError", false)};
}

}  // namespace nurlo::testing
