// What the Clients tab shows and does, apart from drawing: the ranking of
// the MCP clients into "On" and "Off", each row's status line, colour,
// badge, primary action and More menu, the summary line, the banner, the
// endpoint's Copy button and the Ollama model choice. It reads the service
// afresh on every call; the only state of its own is the chosen Ollama
// model and the short-lived "Copied" flag. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/agent_service.h"
#include "ui/design/animation_clock.h"

namespace nurlo::ui {

class Clipboard;

class ClientsScreenModel {
 public:
  using Time = std::chrono::system_clock::time_point;
  using Now = std::function<Time()>;

  // How long the Copy button reads "Copied" after a copy.
  static constexpr double kCopiedSeconds = 1.4;
  static constexpr const char* kTitle = "Clients";
  static constexpr const char* kNoClients = "No clients yet.";
  static constexpr const char* kNoModels = "No local models yet";
  static constexpr const char* kConfiguring = "Configuring\u2026";
  // The Ollama row's while its Connect runs: asking ollmcp to take nurlo,
  // which takes as long as ollmcp likes, or, ollmcp having it, starting the
  // bridge.
  static constexpr const char* kAskingOllmcp = "Asking ollmcp to add nurlo\u2026";
  static constexpr const char* kStartingOllama = "Starting Ollama\u2026";
  static constexpr const char* kFixingMessage = "Fixing clients and starting them\u2026";

  enum class Tone { good, warn, tertiary, bad };
  enum class MenuItem { showConfig, editConfig, restart };

  // The service, clipboard and clock must outlive the model.
  ClientsScreenModel(kit::AgentService& service, Clipboard& clipboard, AnimationClock& clock,
                     Now now = [] { return std::chrono::system_clock::now(); });
  ~ClientsScreenModel();
  ClientsScreenModel(const ClientsScreenModel&) = delete;
  ClientsScreenModel& operator=(const ClientsScreenModel&) = delete;

  // Told when the model's own state (Copied, the chosen model) changed; the
  // service tells its observers about everything else.
  std::function<void()> onChange;

  // ---- the list
  std::vector<kit::MCPClient> ranked() const;
  std::vector<kit::MCPClient> online() const;
  std::vector<kit::MCPClient> offline() const;
  bool showsNoClients() const { return service_.clients().empty(); }

  // The id or the display name, in any letter case.
  static bool matches(const kit::MCPClient& client, std::string_view name);
  // The latest activity or session start of the client; none when never.
  std::optional<Time> lastUsed(const kit::MCPClient& client) const;
  std::optional<std::string> lastUsedLabel(const kit::MCPClient& client) const;

  // ---- the summary panel
  std::string summaryLine() const;
  bool connectAllEnabled() const;
  void connectAll();
  // The listener's URL, or why it serves none, which is not copied.
  bool showsEndpoint() const { return !endpoint().empty(); }
  std::string endpoint() const {
    const std::string url = service_.mcpHTTPURL();
    return url.empty() ? service_.mcpHTTPNoPath() : url;
  }
  bool copiesEndpoint() const { return !service_.mcpHTTPURL().empty(); }
  std::string copyTitle() const { return copied_ ? "Copied" : "Copy"; }
  bool copied() const { return copied_; }
  // Every copy reads "Copied" for its own 1.4 s; a later copy does not
  // extend an earlier one.
  void copyEndpoint();

  // The last client operation's message as the banner shows it; none when
  // there is nothing to show.
  std::optional<std::string> banner() const;
  static std::string friendlyBanner(const std::string& message);

  // ---- a row
  std::string statusLine(const kit::MCPClient& client) const;
  static bool looksLikePath(std::string_view text);
  static Tone statusTone(const kit::MCPClient& client);
  static std::string badgeWord(const kit::MCPClient& client);
  static std::optional<std::string> primaryTitle(const kit::MCPClient& client);
  // Filled while the client is not connected.
  static bool primaryIsProminent(const kit::MCPClient& client);
  void runPrimary(const kit::MCPClient& client);
  // Empty: no More menu.
  static std::vector<MenuItem> moreMenu(const kit::MCPClient& client);
  static std::string menuTitle(MenuItem item);
  void runMenuItem(const kit::MCPClient& client, MenuItem item);

  // ---- the Ollama model picker, under the Ollama row while it is not
  // connected
  static bool showsModelPicker(const kit::MCPClient& client);
  std::vector<std::string> ollamaModels() const { return service_.ollamaModels(); }
  const std::string& ollamaModel() const { return ollamaModel_; }
  void chooseOllamaModel(const std::string& model);

  // Each time the tab is shown: asks for the local models, then takes the
  // first when none is chosen.
  void appear();
  // After every publication of the service: a new model list keeps the
  // chosen model while it is still listed, else takes the list's first.
  void reconcile();

 private:
  void changed() const;
  void setOllamaModel(const std::string& model);

  kit::AgentService& service_;
  Clipboard& clipboard_;
  AnimationClock& clock_;
  Now now_;
  std::string ollamaModel_;
  std::vector<std::string> seenModels_;
  bool copied_ = false;
  std::vector<AnimationClock::Handle> resets_;
};

}  // namespace nurlo::ui
