// The launch agent that starts a worker at login.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace nurlo {

struct ServerConfig;

namespace LaunchAgent {

inline constexpr const char* kLabel = "com.nurlo.server";
// Earlier builds' label; only uninstall removes it.
inline constexpr const char* kLegacyLabel = "com.qorvel.server";

// ~/Library/LaunchAgents/com.nurlo.server.plist
std::string plistPath();

// The agent's program arguments for the configuration. The bearer key is not
// among them: it goes into the agent's environment (agentEnvironment).
std::vector<std::string> programArguments(const ServerConfig& config);

// QORVEL_AUTH_KEY when the configuration has a bearer key, so that the key
// never shows in a process listing.
std::vector<std::pair<std::string, std::string>> agentEnvironment(const ServerConfig& config);

// The property-list text: arguments, environment and log files XML-escaped.
std::string plist(const std::vector<std::string>& arguments,
                  const std::vector<std::pair<std::string, std::string>>& environment = {});

// "&", "<", ">", '"' and "'" as XML entities.
std::string xmlEscaped(const std::string& text);

}  // namespace LaunchAgent

// Writes the property list (0600, log files 0600 too), reloads the agent
// through launchctl and prints the report; false after a reported failure.
bool installLaunchAgent(const ServerConfig& config);

// Unloads and removes the agent of this and of earlier builds, prints one
// line and always succeeds.
bool uninstallLaunchAgent();

// The running executable with symbolic links resolved.
std::string executablePath();

}  // namespace nurlo
