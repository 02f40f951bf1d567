// A one-shot HTTP/1.1 request over plain TCP or TLS, to addresses the caller
// has already vetted: the name in the URL is only sent (Host, SNI) and
// checked against the server's certificate, never looked up here.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system/fetch_routes.h"
#include "system/web_url.h"

namespace nurlo {

struct HttpRequest {
  WebUrl url;
  std::string method = "GET";
  // Sent with its Content-Length when present.
  std::optional<std::string> body;
  // Tried in order until one connects; each goes through `connect`.
  std::vector<std::string> addresses;
  FetchRoutes::Connector connect;
  std::optional<std::string> extraTrustAnchors;
  std::vector<std::pair<std::string, std::string>> headers;  // after Host
  // Ends the exchange when no step (connecting, the handshake, sending, a
  // read) completes for this long.
  std::chrono::milliseconds idleTimeout{15000};
  // Ends the exchange at this time however steadily bytes arrive.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // Cancels at once.
  std::stop_token stop;
  // More body than this is not read; the response keeps what arrived.
  size_t bodyLimit = 10 * 1024 * 1024;
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

namespace HttpClient {

// The response, or a sentence saying why there is none.
std::expected<HttpResponse, std::string> send(const HttpRequest& request);

// `send` of the request as a GET, whatever its method and body say.
std::expected<HttpResponse, std::string> get(const HttpRequest& request);

}  // namespace HttpClient

}  // namespace nurlo
