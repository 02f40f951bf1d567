// The application's server side: its own confirmations answered in its
// window, a look-out for workers' questions whose askers are gone, the
// workflow scheduler, and MCP served on a loopback-only HTTP
// listener at the configured port or one of the nine after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/server_config.h"

namespace nurlo {

class WorkflowScheduler;

// Starts everything above once; later calls change nothing. Returns at once.
void startQORVELAppBackend();

// Starts the listener on a thread of its own and returns at once.
void startAppHTTPListener();

namespace AppListener {

// The hosts the application may bind as configured.
bool isLoopbackHost(const std::string& host);

// The configuration served: HTTP, and a host outside the loopback set
// replaced by 127.0.0.1. A configured bearer key stays: dropping it would let
// any local user drive the desktop through the listener.
ServerConfig configuration(const ServerConfig& configured);

// "http://" + host (an IPv6 address in brackets) + ":" + port + endpoint path;
// empty when the endpoint names no path.
std::string endpoint(const ServerConfig& listener, int64_t port);

// The ports tried in order: the configured one and the nine after it, none
// past 65535.
std::vector<int64_t> ports(int64_t configured);

// Tries the ports in order until one serves, and returns when that serving
// ends or all have failed; the failure of all of them leaves an empty
// endpoint in the runtime store and writes one line naming the first port.
void run(const ServerConfig& listener);

}  // namespace AppListener

// The application's scheduler over the shared workflow store and the real
// clock, replaying due workflows through the workflow player; made on first
// use and never destroyed.
WorkflowScheduler& applicationScheduler();

}  // namespace nurlo
