// The streamable-HTTP host: serves MCP at one endpoint with one MCP session
// (its own server object and transport) per client, behind the bearer key,
// the IP allow-list and optional TLS; idle sessions expire after an hour.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/server_config.h"
#include "mcp/http_request.h"
#include "mcp/http_request_validator.h"
#include "mcp/http_response.h"
#include "server/connection_table.h"
#include "server/http_connection.h"

namespace nurlo {

class HTTPHost {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Completion = std::function<void(mcp::HTTPResponse)>;

  struct Options {
    HTTPLimits limits;
    // The connections' bounds; by default those for the descriptor limit,
    // which start() raises to the hard limit.
    std::optional<ConnectionTable::Bounds> connectionBounds;
    size_t maxSessions = 1000;
    std::chrono::duration<double> sessionTimeout = std::chrono::seconds(3600);
    std::chrono::seconds sweepInterval = std::chrono::seconds(60);
    std::function<TimePoint()> clock = [] { return std::chrono::steady_clock::now(); };
    // Names new sessions; random UUIDs when empty. A fixed name lets a fuzzer
    // reach a session without knowing its id.
    std::function<std::string()> sessionIdGenerator;
  };

  explicit HTTPHost(ServerConfig settings) : HTTPHost(std::move(settings), Options{}) {}
  HTTPHost(ServerConfig settings, Options options);
  ~HTTPHost();
  HTTPHost(const HTTPHost&) = delete;
  HTTPHost& operator=(const HTTPHost&) = delete;

  const std::string& endpoint() const;

  // What start() throws when the host names no address at all, where no
  // other port would help.
  struct UnresolvedHost : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // Binds and serves until the listening channel closes. Throws when the TLS
  // material cannot be loaded or the address cannot be bound.
  void run();
  // run() in two halves: start() binds, writes the listening line and serves
  // on background threads; wait() blocks until stop().
  void start();
  void wait();
  void stop();

  // Routes one request whose path is the raw request target.
  void respond(mcp::HTTPRequest request, const Completion& done);
  // Routes one request for the endpoint to its session.
  void handle(const mcp::HTTPRequest& request, const Completion& done);

  static bool isInitialize(std::string_view body);
  mcp::ValidationPipeline validationPipeline() const;

  // One sweep: ends the sessions idle for longer than the session time-out.
  void expireIdleSessions(TimePoint now);
  size_t sessionCount() const;

 private:
  void createSession(const mcp::HTTPRequest& request, const Completion& done);

  struct Sessions;
  struct Network;
  ServerConfig settings_;
  Options options_;
  std::shared_ptr<Sessions> sessions_;
  std::unique_ptr<Network> network_;
};

// How a host is written inside a URL: an IPv6 address goes in brackets.
std::string urlHost(std::string_view host);

// "Listening on http://127.0.0.1:8000/mcp (no auth key)" and its variants.
std::string listeningLine(const ServerConfig& settings, bool tls);

// Serves until the host stops; throws when it cannot serve.
void runHTTPHost(const ServerConfig& settings);

}  // namespace nurlo
