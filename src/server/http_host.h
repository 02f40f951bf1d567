// The streamable-HTTP host: one MCP session per client at the endpoint.
#pragma once

#include "server/server_config.h"

namespace nurlo {

// Binds and serves until the host stops; throws when it cannot serve.
void runHTTPHost(const ServerConfig& settings);

}  // namespace nurlo
