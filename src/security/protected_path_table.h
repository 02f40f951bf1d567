// The built-in protected paths and why each is protected: what no tool may
// read, write, create, copy, move or trash, whatever the configuration says.
#pragma once

#include <span>
#include <string_view>

namespace nurlo::ProtectedPathTable {

enum class Reason {
  ownState,       // this server's configuration, grants, audit and mailbox
  credentials,    // keys, tokens, passwords and cookies
  startUp,        // read or run at the next login or the next shell
  runsPrograms,   // names or holds programs another application starts
  systemSecrets,  // secrets the system itself keeps
  unnamed,        // personal data and system folders, protected without a stated reason
};

struct Entry {
  // Below the home folder, or absolute when it starts with "/".
  std::string_view path;
  Reason reason;
};

// In their order: the home folder's entries, then the system's.
std::span<const Entry> entries();

}  // namespace nurlo::ProtectedPathTable
