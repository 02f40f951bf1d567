#include "mcp/json_rpc.h"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "mcp/cut_message_id.h"
#include "support/json_nesting.h"
#include "support/json_reader.h"

namespace nurlo::mcp::JsonRpc {

namespace {
bool validId(const nlohmann::json& id) { return id.is_string() || id.is_number_integer() || id.is_number_unsigned(); }
}  // namespace

std::expected<nlohmann::json, Error> parse(std::string_view text) {
  // The reader stops at the depth limit itself; only text it refuses, or
  // text past a NUL it took for the end, is counted again to tell a message
  // nested too deep (an invalid request, whatever else is wrong with it)
  // from one that is no JSON.
  std::optional<JsonReader::WithStandIns> message = JsonReader::parseWithStandIns(text, kMaxNestingDepth);
  if (!message || text.find('\0') != std::string_view::npos) {
    if (!JsonNesting::within(text, kMaxNestingDepth)) {
      return std::unexpected(Error{kInvalidRequest, fmt::format("Invalid Request: {}", kNestingRefusal), {}});
    }
    if (!message) return std::unexpected(Error{kParseError, "Parse error", {}});
  }
  // A member holding a value no value here holds is refused on its own: its
  // version is put out of reach, so that it reads as invalid however it
  // came, under its id when that was read whole.
  for (const size_t member : message->standIns) {
    nlohmann::json& holder = message->value.is_array() ? message->value[member] : message->value;
    if (holder.is_object()) holder["jsonrpc"] = nlohmann::json::binary({});
  }
  return std::move(message->value);
}

nlohmann::json refusedId(std::string_view text, const Error& refusal) {
  // A parse error's text may be anything, its ends included; only a message
  // that is JSON but too deep to read is known to be an object whose ends
  // are its own members.
  if (refusal.code != kInvalidRequest) return nullptr;
  const std::size_t end = std::min(text.size(), kCutMessageEnd);
  return cutMessageId(text.substr(0, end), text.substr(text.size() - end)).value_or(nullptr);
}

namespace {

// Reads the message's members; a message that is not const gives up its
// params rather than have them copied.
template <typename Json>
Message readMembers(Json& message) {
  Message read;
  if (!message.is_object()) return read;
  // An id that is no string or integer is never answered under: a reader
  // would take it for another number (1e2 for 100.0, 2^64 for a float).
  if (auto id = message.find("id"); id != message.end() && validId(*id)) read.id = *id;
  auto version = message.find("jsonrpc");
  if (version == message.end() || !version->is_string() || version->template get_ref<const std::string&>() != "2.0") {
    read.holdsUnreadable = version != message.end() && version->is_binary();
    return read;
  }
  auto method = message.find("method");
  if (method == message.end()) {
    if (message.contains("result") || message.contains("error")) read.kind = Kind::response;
    return read;
  }
  if (!method->is_string()) return read;
  if (auto params = message.find("params"); params != message.end() && !params->is_null()) {
    if (!params->is_object() && !params->is_array()) return read;
    if constexpr (std::is_const_v<Json>) {
      read.params = *params;
    } else {
      read.params = std::move(*params);
    }
  }
  if constexpr (std::is_const_v<Json>) {
    read.method = method->template get<std::string>();
  } else {
    read.method = std::move(method->template get_ref<std::string&>());
  }
  auto id = message.find("id");
  if (id == message.end()) {
    read.kind = Kind::notification;
  } else if (validId(*id)) {
    read.kind = Kind::request;
  } else {
    read.unanswerableId = true;
  }
  return read;
}

}  // namespace

Message read(const nlohmann::json& message) { return readMembers(message); }

Message read(nlohmann::json&& message) { return readMembers(message); }

Kind classify(const nlohmann::json& message) { return read(message).kind; }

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
