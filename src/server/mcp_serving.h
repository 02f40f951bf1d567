// Serving MCP: the server object every connection is answered by, and the
// stdio connection with its read-loop recovery.
#pragma once

#include <memory>

#include "mcp/server.h"
#include "server/server_config.h"

namespace nurlo {

inline constexpr const char* kServerName = "nurlo";
inline constexpr const char* kServerVersion = "0.3.0";
extern const char* const kServerInstructions;

// A server object with the tools and resources handlers registered.
std::shared_ptr<mcp::Server> makeMCPServer();

// Writes the start-up warnings, records that this process serves, serves
// over the configured transport and clears the records when serving ends.
// Throws when serving fails.
void runServer(const ServerConfig& settings);

// Serves stdin/stdout until the client hangs up or the read loop gives up.
void serveStdio();

// The text of the resource "nurlo://session".
std::string sessionSnapshotText();

}  // namespace nurlo
