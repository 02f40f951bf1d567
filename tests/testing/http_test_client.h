// A small HTTP/1.1 client over plain sockets (optionally TLS) for tests that
// talk to the HTTP host as a client would. Loopback addresses only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

struct ssl_st;
struct ssl_ctx_st;

namespace nurlo::testing {

struct HTTPTestResponse {
  int status = 0;
  std::string statusLine;  // as received, without its line end
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(const std::string& name) const;  // any letter case
  nlohmann::json json() const { return nlohmann::json::parse(body); }
  // The JSON-RPC error message of a refusal.
  std::string errorMessage() const { return json()["error"]["message"].get<std::string>(); }
};

struct HTTPTestRequest {
  std::string method = "POST";
  std::string target = "/mcp";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class HTTPTestClient {
 public:
  struct TLS {
    int maxVersion = 0;  // 0: the library's newest
  };
  // Connects to 127.0.0.1 or ::1; to 127.0.0.1 from another IPv4 address
  // of this machine (127.0.0.2, eth0's, ...) when `from` is given.
  HTTPTestClient(const std::string& address, int port, std::optional<TLS> tls = std::nullopt,
                 std::optional<std::string> from = std::nullopt);
  ~HTTPTestClient();
  HTTPTestClient(const HTTPTestClient&) = delete;
  HTTPTestClient& operator=(const HTTPTestClient&) = delete;

  bool connected() const { return connected_; }

  // False when the connection ended before all of it was sent.
  bool sendRaw(const std::string& bytes);
  void send(const HTTPTestRequest& request);
  // Sends as much of `bytes` as the connection takes without waiting for the
  // server to read, then closes it (no TLS): the close waits behind what was
  // sent. The bytes sent.
  size_t sendAndClose(const std::string& bytes);
  // Shuts the sending side (no TLS): the server reads the end of the
  // connection, and answers can still come.
  void shutSending();
  // Sends `bytes` and shuts the sending side with them (no TLS): the end
  // arrives with the last of them, as a client's that sends its last
  // request and its end at once. False as sendRaw().
  bool sendRawAndShut(const std::string& bytes);
  // The next whole response; none when the connection ends (or the wait
  // runs out) before one has arrived. A wait of none takes only what has
  // arrived already.
  std::optional<HTTPTestResponse> readResponse(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The two halves of readResponse(), for streamed answers.
  std::optional<HTTPTestResponse> readHead(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool readBody(HTTPTestResponse& response, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<HTTPTestResponse> exchange(const HTTPTestRequest& request);
  // Waits for the server to close the connection; false on time-out or data.
  bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  // Reads more bytes into buffer_; false at the end of the connection.
  bool fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bool connected_ = false;
  bool ended_ = false;  // the server closed the connection, or it failed
  std::string buffer_;
};

// A request as it goes over the connection.
std::string requestText(const HTTPTestRequest& request);

// A port on the loopback interface that nobody listens on right now.
int freeLocalPort();

// The headers an MCP client sends with every POST, plus the Host header.
std::vector<std::pair<std::string, std::string>> mcpPostHeaders(int port);

}  // namespace nurlo::testing
