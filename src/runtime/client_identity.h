// Which MCP client a worker serves, found from its process ancestry: the
// client is normally an application, or a command-line bridge, somewhere
// above the worker in the process tree. For workers whose marker names no
// client the set-up knows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nurlo::ClientIdentity {

// What the walk reads about one process.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // The bundle identifier of the running application with this pid, if any.
  virtual std::optional<std::string> bundleIdentifier(int32_t pid) = 0;
  // Empty when it cannot be read.
  virtual std::string executablePath(int32_t pid) = 0;
  // None when the process cannot be read.
  virtual std::optional<int32_t> parent(int32_t pid) = 0;
};

// /proc for paths and parents, the platform's workspace for applications.
ProcessTable& systemProcessTable();

// Walks from the process itself up to the top of the tree: a known
// application's bundle identifier, or an Ollama bridge's executable, names
// the client. None for pids 0 and 1, an unreadable process, or a loop.
std::optional<std::string> id(int32_t pid);
std::optional<std::string> id(int32_t pid, ProcessTable& table);

}  // namespace nurlo::ClientIdentity
