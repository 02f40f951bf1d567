// What the screens ask of the MCP clients. The set-up is slow (files,
// client commands, relaunches), so the service marks the request at once,
// runs the work in the background and publishes the outcome from one
// main-queue task, then watches the clients connect for a few seconds.
#include <filesystem>
#include <algorithm>
#include <set>

#include "app/client_configurator/client_configurator.h"
#include "app/live_agent_service/live_agent_service.h"
#include "platform/workspace.h"
#include "support/main_queue.h"

namespace nurlo {
namespace {

constexpr const char* kAssistantID = "apple-intelligence";
constexpr const char* kOllamaID = "ollama";
constexpr const char* kAskingOllmcp = "Asking ollmcp to add nurlo\u2026";
constexpr const char* kStartingOllama = "Starting Ollama\u2026";
constexpr const char* kFixing = "Fixing clients and starting them\u2026";
constexpr const char* kNobodyConnected = "No MCP clients are connected";
constexpr const char* kWaiting = "Waiting for those apps to spawn an Nurlo worker.";
// Nobody to signal, while a client shows connected (the assistant, or one of
// this app's own server): "No MCP clients are connected" would contradict it.
constexpr const char* kNoWorker =
    "No Nurlo worker needed a restart; the clients connected now stay connected. The next time Cursor or another "
    "client starts Nurlo, it will use the current build and settings.";
constexpr const char* kSiriSettings = "x-apple.systempreferences:com.apple.Siri-Settings.extension";

}  // namespace

bool LiveAgentService::isConnected(const std::string& clientId) const {
  for (const kit::MCPClient& row : clients_) {
    if (row.id == clientId) return std::holds_alternative<kit::MCPClient::Connected>(row.state);
  }
  return false;
}

std::string LiveAgentService::reloadMCPClients() {
  if (reloadingClients_) return lastReloadMessage_.value_or(kFixing);
  reloadingClients_ = true;
  publish(lastReloadMessage_, std::string(kFixing));
  refresh();
  std::set<std::string> connected;
  for (const kit::MCPClient& row : clients_) {
    if (std::holds_alternative<kit::MCPClient::Connected>(row.state)) connected.insert(row.id);
  }
  struct Outcome {
    std::map<std::string, std::string> errors;
    std::string message;
  };
  inBackground(
      [setup = deps_.clientSetup, bridge = deps_.bridge, connected] {
        ClientSetup::HealResult healed = setup->healInstalledClients();
        std::string summary = bridge->reloadMCPClients();
        const std::vector<std::string> broughtUp = setup->bringUpInstalledClients(connected);
        if (summary.starts_with(kNobodyConnected) && !broughtUp.empty()) summary = kWaiting;
        else if (summary.starts_with(kNobodyConnected) && !connected.empty()) summary = kNoWorker;
        std::string message;
        auto add = [&](const std::string& line) {
          if (line.empty()) return;
          if (!message.empty()) message += "\n";
          message += line;
        };
        for (const std::string& line : healed.lines) add(line);
        for (const std::string& line : broughtUp) add(line);
        add(summary);
        return Outcome{std::move(healed.errors), std::move(message)};
      },
      [](LiveAgentService& service, Outcome outcome) { service.finishReload(outcome.errors, outcome.message); });
  return kFixing;
}

void LiveAgentService::finishReload(const std::map<std::string, std::string>& errors, const std::string& message) {
  reloadingClients_ = false;
  for (const auto& [id, error] : errors) connectionFeedback_[id] = error;
  for (const std::string& id : ClientConfigurator::stdioClientIDs()) {
    if (!errors.contains(id)) connectionFeedback_.erase(id);
  }
  publish(lastReloadMessage_, message);
  refresh();
  watchConnectionsBriefly();
}

void LiveAgentService::configureClient(const std::string& clientId) {
  if (clientId == kAssistantID) {
    deps_.workspace->openURL(kSiriSettings);
    return;
  }
  if (!configuringClients_.insert(clientId).second) return;
  connectionFeedback_[clientId] = "Configuring\u2026";
  refresh();
  const bool connected = isConnected(clientId);
  inBackground([setup = deps_.clientSetup, clientId, connected] { return setup->configure(clientId, connected); },
               [clientId](LiveAgentService& service, std::expected<std::string, ConfigError> outcome) {
                 service.finishConfigure(clientId, outcome);
               });
}

void LiveAgentService::finishConfigure(const std::string& clientId,
                                       const std::expected<std::string, ConfigError>& outcome) {
  configuringClients_.erase(clientId);
  if (outcome) connectionFeedback_.erase(clientId);
  else connectionFeedback_[clientId] = "Error: " + outcome.error().message;
  // The banner shows the latest operation's outcome, a set-up's too, under
  // the client's name; the alert's text names it the same way, its fixed
  // headline saying nothing of whose configuration it was.
  std::string name = clientId;
  if (auto row = std::ranges::find(clients_, clientId, &kit::MCPClient::id); row != clients_.end()) name = row->name;
  const std::string named = name + ": " + (outcome ? *outcome : outcome.error().message);
  publish(lastReloadMessage_, named);
  refresh();
  // ChatGPT cannot start a local worker: what comes back is why, so neither
  // a "ready" title nor a watch for a connection that will not come; the
  // title names it.
  const bool refusal = clientId == "chatgpt";
  if (outcome && !refusal) watchConnectionsBriefly();
  AlertPresenter::Alert alert;
  if (outcome) {
    alert.style = AlertPresenter::Alert::Style::informational;
    alert.title = refusal ? "ChatGPT" : "Connection ready";
    alert.message = refusal ? *outcome : named;
  } else {
    alert.style = AlertPresenter::Alert::Style::warning;
    alert.title = "Could not configure connection";
    alert.message = named;
  }
  deps_.alerts->present(alert);
}

void LiveAgentService::finishClientMessage(const std::string& message) {
  publish(lastReloadMessage_, message);
  refresh();
  watchConnectionsBriefly();
}

void LiveAgentService::restartClient(const std::string& clientId) {
  if (clientId == kAssistantID) return;
  // Ollama's restart starts the bridge, asking ollmcp first when it has not
  // taken nurlo yet: never beside a start or a set-up that may be asking it.
  const bool once = clientId == kOllamaID;
  if (once && !configuringClients_.insert(clientId).second) return;
  publish(lastReloadMessage_, "Restarting " + clientId + "\u2026");
  const bool connected = isConnected(clientId);
  refresh();
  inBackground([setup = deps_.clientSetup, clientId, connected] { return setup->restart(clientId, connected); },
               [clientId, once](LiveAgentService& service, std::string message) {
                 if (once) service.configuringClients_.erase(clientId);
                 service.finishClientMessage(message);
               });
}

void LiveAgentService::runOllamaBridge(const std::string& model) {
  // One at a time, and never beside the row's set-up: a second start would
  // ask ollmcp to add nurlo again beside the first.
  if (!configuringClients_.insert(kOllamaID).second) return;
  // The row says what the start is doing until it is done: asking ollmcp,
  // which takes as long as it likes, while nurlo is not yet among its
  // servers (the start asks it first then), else starting the bridge.
  const std::optional<std::string> snippet = deps_.clientSetup->configURL(kOllamaID);
  std::error_code unseen;
  const bool asks = !snippet || !std::filesystem::exists(*snippet, unseen);
  connectionFeedback_[kOllamaID] = asks ? kAskingOllmcp : kStartingOllama;
  publish(lastReloadMessage_, std::string(kStartingOllama));
  refresh();
  // Under the row's name, as a set-up's or a restart's outcome is.
  inBackground([setup = deps_.clientSetup, model] { return setup->launchOllamaBridge(model); },
               [](LiveAgentService& service, std::string message) {
                 service.configuringClients_.erase(kOllamaID);
                 service.connectionFeedback_.erase(kOllamaID);
                 service.finishClientMessage(ClientConfigurator::displayName(kOllamaID) + ": " + message);
               });
}

void LiveAgentService::refreshOllamaModels() {
  inBackground([setup = deps_.clientSetup] { return setup->listOllamaModels(); },
               [](LiveAgentService& service, std::vector<std::string> models) {
                 service.publish(service.ollamaModels_, std::move(models));
                 service.flushChanges();
               });
}

void LiveAgentService::revealOrOpen(const std::string& clientId, bool reveal) {
  if (clientId == kAssistantID) return;
  const std::optional<std::string> file = deps_.clientSetup->configURL(clientId);
  if (!file) {
    openConfigFolder();
    return;
  }
  // The desktop's opener picks no file out of a folder: a reveal shows the
  // folder that holds it.
  if (reveal) showOnDesktop(std::filesystem::path(*file).parent_path().string(), "Config folder");
  else showOnDesktop(*file, "Config file");
}

void LiveAgentService::openConfigFolder() {
  showOnDesktop(std::filesystem::path(configPath_).parent_path().string(), "Config folder");
}

void LiveAgentService::showOnDesktop(const std::string& path, const std::string& title) {
  inBackground([open = deps_.openOnDesktop, path] { return open && open(path); },
               [path, title](LiveAgentService& service, bool opened) {
                 // Never a silent no-op: what could not be shown is named.
                 if (opened) return;
                 AlertPresenter::Alert alert;
                 alert.title = title;
                 alert.message = path + "\nNo desktop opener (xdg-open) could show it here: open it from a file "
                                        "manager or a terminal.";
                 service.deps_.alerts->present(alert);
               });
}

void LiveAgentService::revealClientConfig(const std::string& clientId) { revealOrOpen(clientId, true); }
void LiveAgentService::openClientConfig(const std::string& clientId) { revealOrOpen(clientId, false); }

std::string LiveAgentService::clientConfigText(const std::string& clientId) const {
  return deps_.clientSetup->configText(clientId);
}

}  // namespace nurlo
