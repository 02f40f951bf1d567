// Every setting of a server process: which tools are off, the transport and
// its network settings, and the policy part the gateway and tools consult.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/confirmation_mode.h"
#include "input/background_mode.h"
#include "security/tool_rule.h"

namespace nurlo {

enum class TransportKind { stdio, http };

std::string_view toString(TransportKind kind);
// Exact, case-sensitive match of "stdio" or "http".
std::optional<TransportKind> transportKindFrom(std::string_view text);

struct PolicySettings {
  bool shellEnabled = false;
  bool audioEnabled = false;
  bool screenshotsEnabled = true;
  bool coordinateInputEnabled = true;
  bool ocrEnabled = true;
  double confirmationTimeout = 60;
  ConfirmationMode confirmationMode = ConfirmationMode::prompt;
  int64_t maxActionsPerSession = 1000;
  std::vector<std::string> allowedApps;
  std::vector<std::string> blockedApps;
  std::vector<std::string> protectedApps;
  std::vector<std::string> allowedPaths;    // file paths; the home folder by default
  std::vector<std::string> protectedPaths;  // file paths
  std::map<std::string, ToolRule> toolRules;
  std::vector<std::string> shellAllowlist;
  std::vector<std::string> shellDenylist;
  BackgroundMode backgroundMode = BackgroundMode::prefer;
  bool captureWorkflows = true;
  double captureIdleGap = 60;
  bool compactReadText = false;
  bool autoAcceptCookies = true;

  // The defaults (protected apps and paths, the home folder, the deny list).
  PolicySettings();
  bool operator==(const PolicySettings&) const = default;
};

using Environment = std::map<std::string, std::string>;

struct ServerConfig {
  std::set<std::string> excludedTools;
  TransportKind transport = TransportKind::stdio;
  std::string host = "127.0.0.1";
  int64_t port = 8000;
  std::string endpoint = "/mcp";
  std::optional<std::string> authKey;
  std::vector<std::string> ipAllowlist;
  std::optional<std::string> certFile;
  std::optional<std::string> keyFile;
  bool allowInsecureRemote = false;
  PolicySettings policy;
  std::string source = "defaults";
  // Where the confirmation mode came from: the file's path, "QORVEL_CONFIRM",
  // or empty for the default; a refusal by the mode says where to change it.
  std::string confirmationSetBy;

  bool operator==(const ServerConfig&) const = default;

  // Defaults, then the configuration file, then the environment; built once.
  static const ServerConfig& shared();

  // QORVEL_CONFIG (with "~" expanded, made absolute) when set and not empty,
  // else ~/.nurlo/config.json; read anew at each call.
  static std::string configURL();

  // Builds a configuration from the file's contents (if any) and the
  // environment. Mistakes in the environment are warned about unless this
  // process has read the same environment before and said them then.
  static ServerConfig parse(const std::optional<std::string>& fileData, const std::string& sourcePath,
                            const Environment& environment, bool environmentSaid = false);

  bool isExcluded(std::string_view tool) const;

  // Adds the configuration file at `path` (as written and as its links
  // resolve now) and its folder to the protected paths, as ~/.nurlo is: a
  // client that could write the file would choose its own permissions at the
  // next start. The folder is left out when it holds the home folder or an
  // allowed root, where it would refuse every file the tools may use; the
  // file stays protected, and with it every folder above it that a copy or
  // move could replace. Nothing is added for a file inside ~/.nurlo.
  void protectConfigurationFile(const std::string& path);

  // For a server that serves this configuration's endpoint over HTTP, as the
  // configuration file at `file` gave it: the warning that it names no path,
  // with the endpoint to write instead; none when a request can reach it.
  std::optional<std::string> unreachableEndpoint(const std::string& file) const;

  // Why no request's path can be the endpoint, completing "the endpoint …";
  // none when one can.
  static std::optional<std::string> whyNoPath(std::string_view endpoint);

  // An empty bearer key protects nothing, so it counts as no key at all.
  bool hasAuthKey() const { return authKey && !authKey->empty(); }

  // Comma-separated items trimmed of spaces and tabs, empty items dropped,
  // order kept: how every list of names or addresses is written.
  static std::vector<std::string> splitList(std::string_view text);

  // One warning when excluded names match no known tool.
  void warnAboutUnknownExclusions(const std::set<std::string>& known) const;
};

// The process environment as a map.
Environment processEnvironment();

// Whether a switch variable's value is a word for neither on nor off ("2",
// "enabled"): it is read as off, with a warning that says the words for on.
bool isUnclearSwitchWord(std::string_view value);

// The running configuration. Readers get a copy; writers replace it whole or
// change it through update(), under one lock.
ServerConfig activeConfig();
// The same without the copy, for the paths every tool call takes: what was
// active at the call, left as it is by later changes.
std::shared_ptr<const ServerConfig> sharedActiveConfig();
void setActiveConfig(const ServerConfig& config);
void updateActiveConfig(const std::function<void(ServerConfig&)>& change);
// Counts the changes made through the two above, so that what is derived
// from the active configuration knows when to derive it again.
uint64_t activeConfigGeneration();

}  // namespace nurlo
