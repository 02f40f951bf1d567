// JSON-RPC 2.0 messages: what kind a message is, and the replies we build.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace nurlo::mcp::JsonRpc {

inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

enum class Kind { request, notification, response, invalid };

// A request has a method and an id, a notification a method and no id, a
// response a result or an error and an id.
Kind classify(const nlohmann::json& message);

nlohmann::json result(const nlohmann::json& id, nlohmann::json result);
nlohmann::json error(const nlohmann::json& id, int code, std::string_view message,
                     const std::optional<nlohmann::json>& data = std::nullopt);
nlohmann::json request(const nlohmann::json& id, std::string_view method, nlohmann::json params = nullptr);
nlohmann::json notification(std::string_view method, nlohmann::json params = nullptr);

// An error a handler throws to answer with a JSON-RPC error.
struct Error {
  int code;
  std::string message;
  std::optional<nlohmann::json> data;
};

}  // namespace nurlo::mcp::JsonRpc
