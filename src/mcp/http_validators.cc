/*
 * Builds the checks that decide whether an HTTP request may reach the MCP session. Each factory at
 * the end returns one immutable object whose validate() gives nullopt to let the request go on, or
 * a finished error response to stop it. Beyond the headers, a check works from the
 * ValidationContext (method, session id, supported versions) and keeps nothing between requests. A
 * missing Host, Origin or protocol version header passes, while a missing Accept, Content-Type or
 * session id is refused wherever that check applies.
 */
#include "mcp/http_validators.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/ascii_text.h"

namespace nurlo::mcp {

namespace HTTPValidators {
namespace {

// Optional white space around list items and parameters, and a stray line break.
constexpr std::string_view kSpace = " \t\r\n";

HTTPResponse refuse(int status, std::string_view detail, const ValidationContext& context) {
  return HTTPResponse::error(status, HTTPErrorCategory::invalidRequest, detail, context.sessionId);
}

// Media types are case-insensitive ("Application/JSON" is application/json).
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Compares whole strings with letter case counted, so an allowed host "localhost:8080" does not
// admit "localhost".
bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::ranges::find(list, value) != list.end();
}

// Host is tested before Origin, so a request with both wrong gets 421, not 403. Either header may
// be absent: clients other than browsers commonly send no Origin.
class OriginValidator : public RequestValidator {
 public:
  OriginValidator(std::vector<std::string> hosts, std::vector<std::string> origins)
      : hosts_(std::move(hosts)), origins_(std::move(origins)) {}

  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    if (auto host = request.header("Host"); host && !contains(hosts_, *host)) {
      return refuse(421, "Misdirected Request: Host header not allowed", context);
    }
    if (auto origin = request.header("Origin"); origin && !contains(origins_, *origin)) {
      return refuse(403, "Forbidden: Origin not allowed", context);
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> hosts_;
  std::vector<std::string> origins_;
};

class ListenerOriginValidator : public RequestValidator {
 public:
  // The function must not be empty, as calling an empty std::function throws.
  explicit ListenerOriginValidator(std::function<std::vector<std::string>()> origins) : origins_(std::move(origins)) {}

  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    auto origin = request.header("Origin");
    if (!origin) return std::nullopt;
    // The list is fetched anew for each request that carries an Origin, so a change in it takes
    // effect without rebuilding the check. An empty list refuses every such request.
    for (const auto& allowed : origins_()) {
      if (equalsIgnoringCase(*origin, allowed)) return std::nullopt;
    }
    return refuse(403, "Forbidden: Origin not allowed", context);
  }

 private:
  std::function<std::vector<std::string>()> origins_;
};

class AcceptValidator : public RequestValidator {
 public:
  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    // Other methods, such as DELETE, pass whatever they accept.
    if (context.method != "POST" && context.method != "GET") return std::nullopt;
    bool json = false, events = false;
    std::string accept = request.header("Accept").value_or("");
    // The bound is <= so that an empty header still yields one (empty) piece. For
    // "application/json, text/event-stream", 35 characters long, the first comma is at 16 and the
    // next piece starts at 17; no further comma is found, so comma becomes 35, start 36, and the
    // loop ends.
    for (size_t start = 0; start <= accept.size();) {
      size_t comma = accept.find(',', start);
      if (comma == std::string::npos) comma = accept.size();
      // The piece is a view into accept, which therefore has to stay unchanged during the loop.
      std::string_view piece = AsciiText::trimmed(std::string_view(accept).substr(start, comma - start), kSpace);
      // Testing only the prefix lets parameters follow, as in "application/json;q=0.9". The flags
      // add up over the pieces, so the order of the types does not matter.
      json = json || startsWithIgnoringCase(piece, "application/json");
      events = events || startsWithIgnoringCase(piece, "text/event-stream");
      start = comma + 1;
    }
    if (context.method == "POST" && !(json && events)) {
      return refuse(406, "Not Acceptable: Client must accept both application/json and text/event-stream", context);
    }
    if (context.method == "GET" && !events) {
      return refuse(406, "Not Acceptable: Client must accept text/event-stream", context);
    }
    return std::nullopt;
  }
};

class ContentTypeValidator : public RequestValidator {
 public:
  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    if (context.method != "POST") return std::nullopt;
    auto type = request.header("Content-Type");
    if (type) {
      std::string_view text(*type);
      // Without a ';' find gives npos and substr keeps the whole text. "application/json;
      // charset=utf-8" is cut to "application/json", and the comparison below is of the whole
      // type, so "application/json-patch+json" is refused.
      std::string_view mediaType = AsciiText::trimmed(text.substr(0, text.find(';')), kSpace);
      if (equalsIgnoringCase(mediaType, "application/json")) return std::nullopt;
    }
    return refuse(415, "Unsupported Media Type: Content-Type must be application/json", context);
  }
};

class ProtocolVersionValidator : public RequestValidator {
 public:
  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    // Initialization is where the version gets negotiated, so its header is not held against the
    // list.
    if (context.isInitializationRequest) return std::nullopt;
    auto version = request.header(kProtocolVersionHeader);
    if (!version || contains(context.supportedProtocolVersions, *version)) return std::nullopt;
    // The context is const, so a copy is sorted; the refusal then lists the versions in the same
    // order however the context holds them.
    std::vector<std::string> supported = context.supportedProtocolVersions;
    std::ranges::sort(supported);
    return refuse(400,
                  fmt::format("Bad Request: Unsupported protocol version: {}. Supported: {}", echoedHeaderValue(*version),
                              fmt::join(supported, ", ")),
                  context);
  }
};

class SessionValidator : public RequestValidator {
 public:
  std::optional<HTTPResponse> validate(const HTTPRequest& request, const ValidationContext& context) const override {
    // An initialize request comes before the client has an id to send.
    if (context.isInitializationRequest) return std::nullopt;
    // This has to come before the comparison below, which dereferences the context's id.
    if (!context.sessionId) return refuse(400, "Bad Request: Session not initialized", context);
    auto given = request.header(kSessionIdHeader);
    if (!given) return refuse(400, "Bad Request: Missing MCP-Session-Id header", context);
    // A wrong id gets 404 rather than 400: to a client, 404 means the session is gone and it must
    // initialize again.
    if (*given != *context.sessionId) return refuse(404, "Not Found: Invalid or expired session ID", context);
    return std::nullopt;
  }
};

}  // namespace

std::shared_ptr<const RequestValidator> origin(std::vector<std::string> allowedHosts,
                                               std::vector<std::string> allowedOrigins) {
  return std::make_shared<OriginValidator>(std::move(allowedHosts), std::move(allowedOrigins));
}

std::shared_ptr<const RequestValidator> origin(std::function<std::vector<std::string>()> allowedOrigins) {
  return std::make_shared<ListenerOriginValidator>(std::move(allowedOrigins));
}

std::shared_ptr<const RequestValidator> loopbackOrigin(int64_t port, bool tls) {
  std::vector<std::string> hosts;
  std::vector<std::string> origins;
  for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) {
    hosts.push_back(fmt::format("{}:{}", host, port));
    origins.push_back(fmt::format("http://{}:{}", host, port));
  }
  if (tls) {
    for (const char* host : {"127.0.0.1", "localhost", "[::1]"}) origins.push_back(fmt::format("https://{}:{}", host, port));
  }
  return origin(std::move(hosts), std::move(origins));
}

// The mode is ignored, as AcceptMode has a single value.
std::shared_ptr<const RequestValidator> acceptHeader(AcceptMode) { return std::make_shared<AcceptValidator>(); }
std::shared_ptr<const RequestValidator> contentType() { return std::make_shared<ContentTypeValidator>(); }
std::shared_ptr<const RequestValidator> protocolVersion() { return std::make_shared<ProtocolVersionValidator>(); }
std::shared_ptr<const RequestValidator> session() { return std::make_shared<SessionValidator>(); }

}  // namespace HTTPValidators
}  // namespace nurlo::mcp
