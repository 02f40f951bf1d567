#include "mcp/json_rpc.h"

namespace nurlo::mcp::JsonRpc {

namespace {
bool validId(const nlohmann::json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }
}  // namespace

Kind classify(const nlohmann::json& message) {
  if (!message.is_object() || message.value("jsonrpc", "") != "2.0") return Kind::invalid;
  auto method = message.find("method");
  auto id = message.find("id");
  if (method != message.end()) {
    if (!method->is_string()) return Kind::invalid;
    if (id == message.end()) return Kind::notification;
    return validId(*id) ? Kind::request : Kind::invalid;
  }
  if (message.contains("result") || message.contains("error")) return Kind::response;
  return Kind::invalid;
}

nlohmann::json result(const nlohmann::json& id, nlohmann::json result) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

nlohmann::json error(const nlohmann::json& id, int code, std::string_view message,
                     const std::optional<nlohmann::json>& data) {
  nlohmann::json body = {{"code", code}, {"message", message}};
  if (data) body["data"] = *data;
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(body)}};
}

nlohmann::json request(const nlohmann::json& id, std::string_view method, nlohmann::json params) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

nlohmann::json notification(std::string_view method, nlohmann::json params) {
  nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  return message;
}

}  // namespace nurlo::mcp::JsonRpc
