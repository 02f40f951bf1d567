// A client set-up for the live service's tests: rows and outcomes the test
// chooses, every call recorded as one line of text.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/live_agent_service/client_setup.h"

namespace nurlo::testing {

// Only the operations add a line to calls. clients, configURL and configText answer without one,
// so a test can compare calls exactly, however often the rows are read.
class FakeClientSetup final : public ClientSetup {
 public:
  // The catalogue's ids; a row is connected when a running worker names
  // it, shows its feedback as detail, and is in error on an "Error: " one.
  std::vector<std::string> ids = {"cursor", "claude-desktop", "claude-code", "codex", "openclaw", "chatgpt"};
  // A row's name where it is not its id.
  std::map<std::string, std::string> names;
  // An id without an entry succeeds with "Configured <id>."; an entry replaces that with its own
  // text or error.
  std::map<std::string, std::expected<std::string, ConfigError>> configureOutcomes;
  HealResult heal;
  std::vector<std::string> broughtUp;
  std::string restartText = "Restarted.";
  std::string ollamaText = "Ollama bridge started.";
  std::vector<std::string> models;
  // An id without an entry has no file, and configURL gives nullopt for it.
  std::map<std::string, std::string> configFiles;

  std::vector<std::string> calls;
  // Holds the ids passed to the latest bringUpInstalledClients; each call overwrites them.
  std::set<std::string> bringUpConnected;

  std::vector<kit::MCPClient> clients(const std::map<std::string, std::string>& feedback,
                                      const std::vector<std::string>& connectedClientNames) override {
    std::vector<kit::MCPClient> rows;
    for (const std::string& id : ids) {
      auto named = names.find(id);
      kit::MCPClient row{id, named == names.end() ? id : named->second, "", kit::MCPClient::ConfiguredOffline{}};
      // Matched by id, not by the name the row shows.
      if (std::ranges::find(connectedClientNames, id) != connectedClientNames.end()) {
        row.state = kit::MCPClient::Connected{};
      }
      // Applied after the connected state, so an error wins: a connected cursor with feedback
      // "Error: x" ends as Error, with the same text as its detail. Other feedback changes the
      // detail alone.
      if (auto found = feedback.find(id); found != feedback.end()) {
        row.detail = found->second;
        if (found->second.starts_with("Error: ")) row.state = kit::MCPClient::Error{found->second};
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }
  std::optional<std::string> configURL(const std::string& id) override {
    auto found = configFiles.find(id);
    if (found == configFiles.end()) return std::nullopt;
    return found->second;
  }
  std::string configText(const std::string& id) override { return "text of " + id; }

  std::expected<std::string, ConfigError> configure(const std::string& id, bool connected) override {
    // The suffix records the flag: "configure cursor connected" against plain "configure cursor".
    calls.push_back("configure " + id + (connected ? " connected" : ""));
    auto found = configureOutcomes.find(id);
    if (found == configureOutcomes.end()) return "Configured " + id + ".";
    return found->second;
  }
  HealResult healInstalledClients() override {
    calls.push_back("healInstalledClients");
    return heal;
  }
  std::vector<std::string> bringUpInstalledClients(const std::set<std::string>& connectedIDs) override {
    calls.push_back("bringUpInstalledClients");
    bringUpConnected = connectedIDs;
    return broughtUp;
  }
  std::string restart(const std::string& id, bool connected) override {
    calls.push_back("restart " + id + (connected ? " connected" : ""));
    return restartText;
  }
  std::string launchOllamaBridge(const std::optional<std::string>& model) override {
    // An absent model is written [(none)], which keeps it apart from an empty one, written [].
    calls.push_back("launchOllamaBridge [" + model.value_or("(none)") + "]");
    return ollamaText;
  }
  std::vector<std::string> listOllamaModels() override {
    calls.push_back("listOllamaModels");
    return models;
  }
};

}  // namespace nurlo::testing
