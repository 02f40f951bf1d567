// One accepted HTTP/1.1 connection, optionally over TLS: parses requests with
// llhttp, answers them one at a time in order, and writes responses, streamed
// ones chunk by chunk.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "mcp/http_request.h"
#include "mcp/http_response.h"

namespace asio { class io_context; }

namespace nurlo {

class ConnectionTable;
class TLSContext;

// Bounds that keep one client from holding memory or a connection forever.
struct HTTPLimits {
  size_t maxBodyBytes = 4 * 1024 * 1024;
  size_t maxHeaderBytes = 64 * 1024;
  // The time a client has to deliver a whole request, counted from the
  // moment the connection waits for it (so it also ends idle keep-alives),
  // and, while answers wait for it, to take some of them.
  std::chrono::milliseconds readTimeout = std::chrono::seconds(30);
  // The time a new connection has to finish its TLS handshake and deliver
  // the head of its first request: one that holds a descriptor without
  // saying anything is let go well before the read time-out.
  std::chrono::milliseconds openingTimeout = std::chrono::seconds(10);
};

// Receives a complete request whose `path` is still the raw request target,
// and answers through `done` (once, from any thread).
using HTTPResponder =
    std::function<void(mcp::HTTPRequest request, std::function<void(mcp::HTTPResponse)> done)>;

namespace HTTPConnection {

// Takes over the accepted socket and serves it until either side closes it.
// With a table, the connection takes a place in it as coming from `peer`
// (closing at once when it gets none) and reports its use there.
void serve(asio::io_context& io, int socket, std::shared_ptr<TLSContext> tls, HTTPLimits limits,
           HTTPResponder responder, std::shared_ptr<ConnectionTable> table = nullptr, std::string peer = {});

}  // namespace HTTPConnection
}  // namespace nurlo
