// What the streamable-HTTP transport answers a request with: accepted, ok,
// data, an event stream, or a JSON-RPC error object under an HTTP status.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mcp/event_stream.h"

namespace nurlo::mcp {

inline constexpr const char* kSessionIdHeader = "MCP-Session-Id";
inline constexpr const char* kProtocolVersionHeader = "MCP-Protocol-Version";

enum class HTTPErrorCategory { invalidRequest, internalError, parseError };

struct HTTPResponse {
  enum class Kind { accepted, ok, data, stream, error, unanswered };
  using Headers = std::vector<std::pair<std::string, std::string>>;

  Kind kind = Kind::ok;
  int status = 200;
  Headers headers;
  std::string body;                     // data: the bytes; error: the JSON-RPC error object
  std::shared_ptr<EventStream> stream;  // stream only

  static HTTPResponse accepted(Headers headers = {});
  static HTTPResponse ok(Headers headers = {});
  static HTTPResponse data(std::string bytes, Headers headers = {});
  static HTTPResponse streamed(std::shared_ptr<EventStream> stream, Headers headers = {});
  // Nothing goes out: the connection is closed without an answer, for a
  // client that has gone whose answers were let go (a status would say the
  // request was taken, and no body what became of it).
  static HTTPResponse unanswered();
  // Headers: Content-Type application/json, then MCP-Session-Id when given,
  // then the extra headers.
  static HTTPResponse error(int status, HTTPErrorCategory category, std::string_view detail,
                            const std::optional<std::string>& sessionId = std::nullopt, Headers extraHeaders = {});
  // The same, answered under the refused request's id.
  static HTTPResponse errorUnder(const nlohmann::json& id, int status, HTTPErrorCategory category,
                                 std::string_view detail, const std::optional<std::string>& sessionId);

  bool isError() const { return kind == Kind::error; }
  // Exact spelling of the name, as the host stores sessions by it.
  std::optional<std::string> headerExactly(std::string_view name) const;
};

// "Invalid Request", "Internal error" or "Parse error: Invalid JSON", then ": "
// and the detail.
std::string errorMessage(HTTPErrorCategory category, std::string_view detail);
int errorCode(HTTPErrorCategory category);

// A request header's value as an error detail may quote it: cut to a bounded
// length at a character boundary, so a client cannot make us echo kilobytes.
// Bytes that are not UTF-8 stay; the JSON writer replaces them.
std::string echoedHeaderValue(std::string_view value);

// The standard reason phrase of a status code, or "" for an unknown one.
std::string_view reasonPhrase(int status);

}  // namespace nurlo::mcp
