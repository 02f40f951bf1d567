/*
 * Builds the answers the transport gives, one factory for each kind, and the texts that go into
 * them. Both error factories end in errorUnder, which turns a category into a JSON-RPC code and
 * message and serializes the object into the body at once. The HTTP status is chosen by the
 * caller, apart from the category, so the two must be kept in agreement there. Only a streamed
 * answer carries a stream; the others leave it null.
 */
#include "mcp/http_response.h"

#include <nlohmann/json.hpp>

#include "mcp/json_rpc.h"
#include "support/json_text.h"
#include "support/utf8_text.h"

namespace nurlo::mcp {

std::string errorMessage(HTTPErrorCategory category, std::string_view detail) {
  std::string prefix;
  switch (category) {
    case HTTPErrorCategory::invalidRequest: prefix = "Invalid Request"; break;
    case HTTPErrorCategory::internalError: prefix = "Internal error"; break;
    case HTTPErrorCategory::parseError: prefix = "Parse error: Invalid JSON"; break;
  }
  return prefix + ": " + std::string(detail);
}

int errorCode(HTTPErrorCategory category) {
  switch (category) {
    case HTTPErrorCategory::invalidRequest: return JsonRpc::kInvalidRequest;
    case HTTPErrorCategory::internalError: return JsonRpc::kInternalError;
    case HTTPErrorCategory::parseError: return JsonRpc::kParseError;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return JsonRpc::kInternalError;
}

std::string echoedHeaderValue(std::string_view value) {
  constexpr size_t kMaxEchoedBytes = 64;
  if (value.size() <= kMaxEchoedBytes) return std::string(value);
  std::string_view head = value.substr(0, kMaxEchoedBytes);
  // The cut at 64 bytes may split a character: if a two-byte one starts at the 64th byte, 63 bytes
  // are kept. The ellipsis comes on top of the limit, adding three bytes in UTF-8.
  head = head.substr(0, Utf8Text::lengthWithoutPartialTail(head));
  return std::string(head) + "\u2026";
}

HTTPResponse HTTPResponse::accepted(Headers headers) {
  return {Kind::accepted, 202, std::move(headers), {}, nullptr};
}

// Status 0 is no HTTP status, so the kind has to be looked at before a status line is written.
HTTPResponse HTTPResponse::unanswered() { return {Kind::unanswered, 0, {}, {}, nullptr}; }

HTTPResponse HTTPResponse::ok(Headers headers) { return {Kind::ok, 200, std::move(headers), {}, nullptr}; }

HTTPResponse HTTPResponse::data(std::string bytes, Headers headers) {
  // No Content-Type is added here; the caller passes it among the headers.
  return {Kind::data, 200, std::move(headers), std::move(bytes), nullptr};
}

HTTPResponse HTTPResponse::streamed(std::shared_ptr<EventStream> stream, Headers headers) {
  return {Kind::stream, 200, std::move(headers), {}, std::move(stream)};
}

HTTPResponse HTTPResponse::error(int status, HTTPErrorCategory category, std::string_view detail,
                                 const std::optional<std::string>& sessionId, Headers extraHeaders) {
  // The nullptr becomes a JSON null, the id of an error not tied to a readable request id.
  HTTPResponse response = errorUnder(nullptr, status, category, detail, sessionId);
  // Appended without a check for duplicates: a second Content-Type would stand beside the first,
  // and headerExactly would still return the first.
  for (auto& header : extraHeaders) response.headers.push_back(std::move(header));
  return response;
}

HTTPResponse HTTPResponse::errorUnder(const nlohmann::json& id, int status, HTTPErrorCategory category,
                                      std::string_view detail, const std::optional<std::string>& sessionId) {
  Headers headers{{"Content-Type", "application/json"}};
  if (sessionId) headers.emplace_back(kSessionIdHeader, *sessionId);
  nlohmann::json body = JsonRpc::error(id, errorCode(category), errorMessage(category, detail));
  return {Kind::error, status, std::move(headers), JsonText::wire(body), nullptr};
}

std::optional<std::string> HTTPResponse::headerExactly(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string_view reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 421: return "Misdirected Request";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "";
  }
}

}  // namespace nurlo::mcp
