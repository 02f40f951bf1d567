// Presence markers: how server processes announce themselves to the
// application and to `nurlo reload`, and how those find and signal them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nurlo::RuntimePresence {

// What a marker's process serves. Only a stdio worker has a client that
// starts it again once it is gone, so only stdio workers are asked to
// restart; a marker without a known role is listed and never signalled.
enum class Role { unknown, stdio, http, application };

// A running server as its marker tells it.
struct Server {
  int32_t pid = 0;
  std::optional<std::string> clientName;
  Role role = Role::unknown;
  // An application started without a display shows no windows, so nobody
  // can answer a question there.
  bool windows = true;

  bool operator==(const Server&) const = default;
};

// The marker content: compact JSON with "pid", "clientName" when known,
// "role": "stdio", "http" or "app" (the menu-bar application), and
// "windows": false for an application without a display.
std::string encode(const Server& server);
// Needs "pid" as a 32-bit integer; other members than the known ones are
// ignored.
std::optional<Server> decode(const std::string& content);

// Creates the runtime folder and writes this process's marker without a
// client name.
void markRunning(Role role);
// The same for the menu-bar application's loopback listener; `windows` is
// false when it runs without a display.
void markApplicationRunning(bool windows);
// Writes the application's marker again, with the runtime folder, when it is
// gone while the application runs: moved aside with its folder (or with
// ~/.nurlo), where no worker looks. Answers whether it wrote. Nothing before
// markApplicationRunning().
bool keepApplicationMarker();
// A worker's or HTTP server's marker written again when it is gone while the
// process serves, once the runtime folder stands again (the application
// makes it anew): the folder is not made here. Answers whether it wrote.
// Nothing before markRunning() or after markStopped().
bool keepOwnMarker();
// Removes this process's marker.
void markStopped();
// Writes this stdio worker's marker naming its client.
void writeOwnMarker(const std::optional<std::string>& clientName);

// The live markers of the runtime folder, in listing order, with stale and
// malformed markers deleted on the way. Includes this process's own marker.
std::vector<Server> runningServers();
std::vector<Server> runningServers(const std::string& folder);

// The servers without the one whose pid is `excluded`, order kept.
std::vector<Server> reloadTargets(const std::vector<Server>& servers, int32_t excluded);

// Sends SIGTERM to every other live stdio worker of this executable that has
// a marker (and, for any reason but "reload", to HTTP workers too), writing
// one diagnostic line each; returns the servers it signalled. The
// application is never signalled; a marker whose process turns out not to
// be nurlo is deleted instead.
std::vector<Server> signalWorkers(const std::string& reason);
std::vector<Server> signalWorkers(const std::string& reason, const std::string& folder);

// The sentence that tells the user what a reload did.
std::string reloadSummary(const std::vector<Server>& servers);

// The diagnostic line (without "nurlo: ") written before signalling a worker.
std::string signalLine(const std::string& reason, const Server& target);

}  // namespace nurlo::RuntimePresence
