// Sets up the MCP clients so that they start nurlo: tells which are
// installed, configured and connected; writes or repairs their
// configurations (backed up, merged, atomic, never over what it could not
// read) or runs their own set-up commands; and brings them up or restarts
// them. Holds no state: every call reads the disk and the processes anew.
// Calls block while children run, so the application makes them off its
// main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/client_configurator/config_error.h"
#include "kit/mcp_client.h"

namespace nurlo {

class Workspace;

struct ClientConfiguratorSettings {
  std::string home;
  // The running executable, when it is this program's (the application and
  // the server are one executable, so it is the server to configure).
  std::optional<std::string> runningExecutable;
  std::chrono::milliseconds commandTimeout{std::chrono::seconds(60)};
  std::chrono::milliseconds lookupTimeout{std::chrono::seconds(10)};
  // How long a relaunch waits for the old instance to quit.
  std::chrono::milliseconds quitWait{std::chrono::seconds(4)};
  // Default: the platform's workspace.
  std::function<Workspace&()> workspace;
  // Default: this process; never signalled when it matches a client's worker.
  pid_t ownPid = 0;
};

class ClientConfigurator {
 public:
  // For the application: its home, its own executable, the platform.
  static ClientConfigurator& shared();
  explicit ClientConfigurator(ClientConfiguratorSettings settings);

  // The clients a reload repairs and brings up, in order.
  static const std::vector<std::string>& stdioClientIDs();
  static std::string displayName(const std::string& id);

  // ---- Catalogue and detection ----
  std::optional<std::string> serverPath() const;
  std::vector<std::string> serverArguments() const;
  std::optional<std::string> configURL(const std::string& id) const;
  std::string configText(const std::string& id) const;
  // The first executable in ~/.local/bin, /opt/homebrew/bin, /usr/local/bin.
  std::optional<std::string> knownCommand(const std::string& name) const;
  // knownCommand, else what the user's login shell finds.
  std::optional<std::string> command(const std::string& name) const;
  bool isPresent(const std::string& id) const;
  static bool contains(const std::vector<std::string>& keyPath, const std::optional<std::string>& file);
  bool claudeCodeIsConfigured() const;
  bool codexIsConfigured() const;
  // The eight rows of the connections screen.
  std::vector<kit::MCPClient> clients(const std::map<std::string, std::string>& feedback,
                                      const std::vector<std::string>& connectedClientNames) const;

  // ---- Client commands, processes, Ollama models ----
  std::expected<void, ConfigError> runClientCommand(const std::string& name,
                                                    const std::vector<std::string>& arguments) const;
  // Processes whose command line contains the text, in the listing's order.
  std::vector<pid_t> processIDs(const std::string& needle) const;
  std::vector<std::string> listOllamaModels() const;
  // A model name safe to put on the bridge script's command line; never empty.
  std::string sanitizedModel(const std::optional<std::string>& model) const;
  bool ollamaRunning() const;

  // ---- Writers ----
  std::expected<std::string, ConfigError> writeConfig(const std::string& id, const std::string& binary) const;
  bool configAlreadyCurrent(const std::string& id, const std::string& binary) const;
  // Writes the bridge script for the (sanitised) model and stores the model
  // as the preferred one; the model used, or why the script was not written.
  std::expected<std::string, ConfigError> writeOllamaBridge(const std::optional<std::string>& model) const;

  // ---- Configure, bring up, restart ----
  struct HealResult {
    std::vector<std::string> lines;
    std::map<std::string, std::string> errors;  // "Error: …" by client id
  };
  std::expected<std::string, ConfigError> configure(const std::string& id, bool connected) const;
  HealResult healInstalledClients() const;
  std::vector<std::string> bringUpInstalledClients(const std::set<std::string>& connectedIDs) const;
  std::string restart(const std::string& id, bool connected) const;
  std::string launchOllamaBridge(const std::optional<std::string>& model) const;
  std::string bringUp(const std::string& id, bool connected) const;
  std::string nudgeCursorMCP() const;
  std::string launchGUI(const std::string& path, bool relaunch) const;
  std::string restartOpenClawGateway() const;

  const std::string& home() const { return settings_.home; }
  // <home>/<relative>
  std::string homePath(const std::string& relative) const;

 private:
  Workspace& workspace() const;
  std::expected<void, ConfigError> mergeMCPServer(const std::string& path, const nlohmann::json& entry,
                                                  const std::vector<std::string>& keyPath) const;
  std::expected<void, ConfigError> upsertClaudeCode(const std::string& binary) const;
  std::expected<void, ConfigError> stripClaudeCodeLeftovers(const std::string& name) const;
  std::expected<void, ConfigError> upsertOpenClaw(const std::string& binary) const;
  // False when the file already held exactly this table.
  std::expected<bool, ConfigError> upsertCodex(const std::string& binary) const;
  // What was written, and whether ollmcp took nurlo among its servers.
  std::expected<std::string, ConfigError> upsertOllama(const std::string& binary) const;
  std::expected<void, ConfigError> writeSnippet(const std::string& path, const std::string& binary) const;
  nlohmann::json serverEntry(const std::string& binary, bool withType) const;

  ClientConfiguratorSettings settings_;
};

}  // namespace nurlo
