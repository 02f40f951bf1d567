// Which MCP client is this, and where are our server entries inside a
// client's JSON configuration: shared by the app bridge (naming the clients
// of running workers) and the client set-up (marking connected clients,
// finding, adding and removing entries). Pure functions, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace nurlo::ClientSetupRecovery {

// A server entry found in a configuration: its command and arguments.
struct ServerEntry {
  std::string command;
  std::vector<std::string> args;
  bool operator==(const ServerEntry&) const = default;
};

// Claude Code's configuration scopes, in the order they are cleared.
inline constexpr const char* kClaudeCodeScopes[] = {"local", "user", "project"};

// The client id for a name a client reports ("Claude Code" → "claude-code").
std::optional<std::string> clientIDForReportedName(std::string_view reportedName);

// The client id for an application's bundle identifier.
std::optional<std::string> clientIDForBundleIdentifier(std::string_view bundleIdentifier);

// Whether a failure text of a client tool says the entry already exists.
bool alreadyExists(std::string_view text);

// The Claude Code scopes a refusal names; "local", "user" when it names none.
std::vector<std::string> scopesToClear(std::string_view text);

// The walks below take a value of any depth without recursion.

// Whether any "mcpServers" object, at any depth, has a member `name`.
bool jsonContainsMCPServer(std::string_view name, const nlohmann::json& value);

// Every entry `name` with a text command under an "mcpServers" object or an
// "mcp"/"servers" object, at any depth.
std::vector<ServerEntry> mcpServerEntries(std::string_view name, const nlohmann::json& value);

// `root` with member `name` of the object at `path` (empty: "mcpServers") set
// to `entry`; objects along the path are kept, or made where missing or not
// objects. Every other member is kept.
nlohmann::json settingMCPServer(std::string_view name, const nlohmann::json& entry,
                                const std::vector<std::string>& path, const nlohmann::json& root);

// `value` with member `name` removed from every "mcpServers" object at any
// depth, inside other "mcpServers" objects too, so that jsonContainsMCPServer
// finds none after it; an emptied "mcpServers" object stays. The value given
// is changed in place: pass one moved in to spare a copy.
nlohmann::json removingMCPServer(std::string_view name, nlohmann::json value);

}  // namespace nurlo::ClientSetupRecovery
