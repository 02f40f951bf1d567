// Serving MCP: the server object every connection is answered by, and the
// stdio connection with its read-loop recovery.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "config/server_config.h"
#include "mcp/server.h"

namespace nurlo {

inline constexpr const char* kServerName = "nurlo";
inline constexpr const char* kServerVersion = "0.3.0";
extern const char* const kServerInstructions;

// A server object with the tools and resources handlers registered. Without
// a session its calls run in the process's current session; with one (an
// HTTP client's own) they run in that session, and the client's initialize
// names it.
std::shared_ptr<mcp::Server> makeMCPServer(const std::optional<std::string>& sessionID = std::nullopt);

// Writes the start-up warnings, records that this process serves, serves
// over the configured transport and clears the records when serving ends.
// Throws when serving fails.
void runServer(const ServerConfig& settings);

// runServer in two halves, for a worker whose client should be read before
// anything else is started. The first writes the warnings, records that this
// process serves and, over stdio, starts the server reading the client,
// which it returns (none for HTTP). The second, on any thread, serves until
// the end with that server and clears the records. Both throw when serving
// fails, the records cleared.
std::shared_ptr<mcp::Server> beginServing(const ServerConfig& settings);
void finishServing(const ServerConfig& settings, std::shared_ptr<mcp::Server> stdioServer);

// Serves stdin/stdout until the client hangs up or the read loop gives up,
// starting with `started` when one is given.
void serveStdio(std::shared_ptr<mcp::Server> started = nullptr);

// The text of the resource "nurlo://session" for the caller's session (none:
// the current one).
std::string sessionSnapshotText(const std::optional<std::string>& sessionID = std::nullopt);

}  // namespace nurlo
