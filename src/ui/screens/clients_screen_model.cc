/*
 * Ranks the clients, words each row and runs its buttons, reading the service on each call.
 * ranked() orders the rows by connection and last use, and online() and offline() split that order
 * in two. A row's title, tone, badge and menu come from the client's id, state and detail text,
 * and runPrimary() has to follow the same cases as primaryTitle(). The model itself keeps only the
 * chosen Ollama model, the model list last seen and the copied flag with its timers. The owner
 * calls appear() when the screen shows and reconcile() when the service has published.
 */
#include "ui/screens/clients_screen_model.h"

#include <algorithm>
#include <utility>

#include "support/unicode_text.h"
#include "ui/screens/client_count.h"
#include "ui/components/clipboard.h"

namespace nurlo::ui {
namespace {

using kit::MCPClient;

bool isConnected(const MCPClient& client) { return std::holds_alternative<MCPClient::Connected>(client.state); }
bool isNotConfigured(const MCPClient& client) { return std::holds_alternative<MCPClient::NotConfigured>(client.state); }
bool isError(const MCPClient& client) { return std::holds_alternative<MCPClient::Error>(client.state); }
// Setup in progress is known only by these exact detail texts, whatever the state says. That is
// why the tone and the badge test it before the state.
bool isConfiguring(const MCPClient& client) {
  return client.detail == ClientsScreenModel::kConfiguring || client.detail == ClientsScreenModel::kAskingOllmcp ||
         client.detail == ClientsScreenModel::kStartingOllama;
}

// An empty slot takes the first candidate, and after that only a strictly later one replaces it.
template <typename T>
void keepLater(std::optional<T>& latest, T candidate) {
  if (!latest || candidate > *latest) latest = candidate;
}

}  // namespace

// The present model list counts as seen from the start, so reconcile() reacts only to a later
// change.
ClientsScreenModel::ClientsScreenModel(kit::AgentService& service, Clipboard& clipboard, AnimationClock& clock,
                                       Now now)
    : service_(service), clipboard_(clipboard), clock_(clock), now_(std::move(now)),
      seenModels_(service.ollamaModels()) {}

ClientsScreenModel::~ClientsScreenModel() {
  // Each waiting callback holds a pointer to this model and must not run once it is gone.
  for (const auto handle : resets_) clock_.cancel(handle);
}

void ClientsScreenModel::changed() const {
  if (onChange) onChange();
}

// ---- the list

bool ClientsScreenModel::matches(const MCPClient& client, std::string_view name) {
  // An entry may carry the client's id or its display name, so either one matches, in any case.
  const std::string folded = UnicodeText::lowercased(name);
  return folded == UnicodeText::lowercased(client.id) || folded == UnicodeText::lowercased(client.name);
}

// Takes the latest time from both the activity and the session starts, so a client with an open
// session but no calls yet still counts as used. Without either there is no value.
std::optional<ClientsScreenModel::Time> ClientsScreenModel::lastUsed(const MCPClient& client) const {
  std::optional<Time> latest;
  for (const auto& entry : service_.activity())
    if (matches(client, entry.client)) keepLater(latest, entry.at);
  for (const auto& session : service_.sessions())
    if (session.client.id == client.id || matches(client, session.client.name)) keepLater(latest, session.startedAt);
  return latest;
}

std::vector<MCPClient> ClientsScreenModel::ranked() const {
  struct Ranked {
    MCPClient client;
    std::optional<Time> lastUsed;
  };
  std::vector<Ranked> rows;
  for (auto& client : service_.clients()) {
    // This has to come before the move on the next line, as lastUsed() still needs the client's id
    // and name.
    auto used = lastUsed(client);
    rows.push_back({std::move(client), used});
  }
  // A never-used client counts as used in the distant past, behind any use.
  std::ranges::stable_sort(rows, [](const Ranked& a, const Ranked& b) {
    const bool aOn = isConnected(a.client);
    const bool bOn = isConnected(b.client);
    // Connection outranks time: a connected client that was never used stands before an offline
    // one used a minute ago.
    if (aOn != bOn) return aOn;
    // Two never-used clients, or two with equal times, compare as equal, and the stable sort
    // leaves them in the service's order.
    return a.lastUsed.has_value() && (!b.lastUsed || *a.lastUsed > *b.lastUsed);
  });
  std::vector<MCPClient> clients;
  for (auto& row : rows) clients.push_back(std::move(row.client));
  return clients;
}

std::vector<MCPClient> ClientsScreenModel::online() const {
  auto clients = ranked();
  std::erase_if(clients, [](const MCPClient& client) { return !isConnected(client); });
  return clients;
}

// Takes in everything that is not connected, so clients with an error and clients not yet set up
// are here too.
std::vector<MCPClient> ClientsScreenModel::offline() const {
  auto clients = ranked();
  std::erase_if(clients, isConnected);
  return clients;
}

std::optional<std::string> ClientsScreenModel::lastUsedLabel(const MCPClient& client) const {
  const auto used = lastUsed(client);
  if (!used) return std::nullopt;
  // Whole units, rounded down: 7,500 seconds are 125 minutes and read "2h ago", and 1,439 minutes
  // still read "23h ago". A time slightly ahead of now gives a value below 1 and reads as just
  // now.
  const auto minutes = std::chrono::duration_cast<std::chrono::seconds>(now_() - *used).count() / 60;
  if (minutes < 1) return "Active just now";
  if (minutes < 60) return "Last used " + std::to_string(minutes) + "m ago";
  if (minutes < 1440) return "Last used " + std::to_string(minutes / 60) + "h ago";
  return "Last used " + std::to_string(minutes / 1440) + "d ago";
}

// ---- the summary panel

std::string ClientsScreenModel::summaryLine() const {
  size_t on = 0;
  size_t off = 0;
  // Clients, as the title row's chip and Live count them: the assistant's
  // row is listed, not counted.
  for (const auto& client : ClientCount::clients(service_.clients())) (isConnected(client) ? on : off) += 1;
  // This also covers a list that holds the assistant's row alone. Otherwise two connected and
  // three not give "2 on · 3 off", and two connected with none left over give "2 connected".
  if (on == 0 && off == 0) return "Nothing to connect yet";
  if (on == 0) return "None connected \u00b7 " + std::to_string(off) + " ready to set up";
  if (off == 0) return on == 1 ? "1 connected" : std::to_string(on) + " connected";
  return std::to_string(on) + " on \u00b7 " + std::to_string(off) + " off";
}

bool ClientsScreenModel::connectAllEnabled() const { return service_.lastReloadMessage() != kFixingMessage; }

// The returned value is not needed here, because banner() and connectAllEnabled() read the
// service's last reload message.
void ClientsScreenModel::connectAll() { (void)service_.reloadMCPClients(); }

void ClientsScreenModel::copyEndpoint() {
  clipboard_.putText(service_.mcpHTTPURL());
  copied_ = true;
  changed();
  // The callback needs its own handle, which exists only after schedule() returns, so both share a
  // slot that is filled in afterwards.
  const auto handle = std::make_shared<AnimationClock::Handle>(0);
  *handle = clock_.schedule(kCopiedSeconds, [this, handle] {
    // A timer that has run leaves the list, so the destructor cancels only those still waiting.
    std::erase(resets_, *handle);
    copied_ = false;
    changed();
  });
  resets_.push_back(*handle);
}

std::optional<std::string> ClientsScreenModel::banner() const {
  const auto message = service_.lastReloadMessage();
  if (!message || message->empty()) return std::nullopt;
  return friendlyBanner(*message);
}

std::string ClientsScreenModel::friendlyBanner(const std::string& message) {
  if (message == kFixingMessage) return "Connecting clients\u2026";
  if (message.starts_with("Starting Ollama")) return "Starting Ollama\u2026";
  if (message.starts_with("Restarting")) return message;
  // The whole outcome, one line per client of a "Connect all", without the
  // empty lines.
  std::string shown;
  size_t start = 0;
  while (start <= message.size()) {
    // The last line has no newline after it, so the end is capped at the message's length.
    // "A\n\nB" gives "A", skips the empty piece between the newlines, then adds "B", and the
    // result is "A\nB".
    const size_t end = std::min(message.find('\n', start), message.size());
    if (end > start) shown.append(shown.empty() ? "" : "\n").append(message, start, end - start);
    start = end + 1;
  }
  // A message made of newlines alone leaves nothing to join and is returned as it came.
  return shown.empty() ? message : shown;
}

// ---- a row

std::string ClientsScreenModel::statusLine(const MCPClient& client) const {
  // The assistant has its own wording and is settled first, so none of the general cases below
  // apply to it.
  if (client.id == "apple-intelligence") {
    if (isConnected(client)) return "On this Mac. Chat is in the top bar.";
    const std::string status = service_.onDeviceAssistantStatus();
    return status.empty() ? "Turn on Apple Intelligence in System Settings." : status;
  }
  if (isConfiguring(client)) {
    return client.detail == kConfiguring ? std::string("Writing config and starting\u2026") : client.detail;
  }
  // An error in the detail text wins over the state, so it shows even on a client that counts as
  // connected.
  if (client.detail.starts_with("Error:")) return client.detail;
  return std::visit(
      [&](const auto& state) -> std::string {
        using S = std::decay_t<decltype(state)>;
        if constexpr (std::is_same_v<S, MCPClient::NotConfigured>) {
          // The words name the button the row has: Manual's and ChatGPT's
          // are not called Connect, and ChatGPT's sets nothing up: it opens
          // what ChatGPT needs to reach nurlo.
          if (client.id == "chatgpt") return "Tap How to connect to read what ChatGPT needs";
          // A client that cannot be configured has no button title, and the fallback word keeps
          // the sentence whole.
          const std::string button = primaryTitle(client).value_or("Connect");
          return "Tap " + button + " to set it up";
        } else if constexpr (std::is_same_v<S, MCPClient::ConfiguredOffline>) {
          // A bare config path says nothing useful in a status line, so a plain phrase replaces
          // it. Other detail text is shown as it is.
          return looksLikePath(client.detail) ? "Installed, waiting to connect" : client.detail;
        } else if constexpr (std::is_same_v<S, MCPClient::Error>) {
          return state.message;
        } else {
          return lastUsedLabel(client).value_or("Connected now");
        }
      },
      client.state);
}

// The extensions count anywhere in the text, so "~/tool/config.toml" is taken for a path although
// it does not start with a slash.
bool ClientsScreenModel::looksLikePath(std::string_view text) {
  return text.starts_with('/') || text.find(".json") != std::string_view::npos ||
         text.find(".toml") != std::string_view::npos;
}

ClientsScreenModel::Tone ClientsScreenModel::statusTone(const MCPClient& client) {
  if (isConfiguring(client)) return Tone::warn;
  if (isConnected(client)) return Tone::good;
  if (isNotConfigured(client)) return Tone::tertiary;
  if (isError(client)) return Tone::bad;
  // What is left, such as a client that is configured but offline, shares the warning tone with
  // one being set up. badgeWord() tells the two apart.
  return Tone::warn;
}

std::string ClientsScreenModel::badgeWord(const MCPClient& client) {
  if (isConfiguring(client)) return "Setting up";
  if (isConnected(client)) return "Connected";
  if (isNotConfigured(client)) return "Not set up";
  if (isError(client)) return "Needs attention";
  return "Offline";
}

// Gives the label of the row's main button, or nothing when the row has none. Each label stands
// for the call runPrimary() makes for the same id and state, so change the two together.
std::optional<std::string> ClientsScreenModel::primaryTitle(const MCPClient& client) {
  // Known only by the name it reported: nothing here can set it up or
  // restart it.
  if (!client.configurable) return std::nullopt;
  const bool on = isConnected(client);
  if (client.id == "apple-intelligence") return on ? std::nullopt : std::optional<std::string>("Turn on");
  if (client.id == "chatgpt") return "How to connect";
  if (client.id == "ollama") return on ? "Restart" : "Connect";
  if (client.id == "manual") {
    if (on) return std::nullopt;
    return isNotConfigured(client) ? "Create snippet" : "Show file";
  }
  if (on) return "Restart";
  // Both words lead to the same configureClient() call; only the label tells a repair from a first
  // setup.
  return isError(client) ? "Fix" : "Connect";
}

bool ClientsScreenModel::primaryIsProminent(const MCPClient& client) { return !isConnected(client); }

// Follows the cases of primaryTitle(), and does nothing where that gives no title: a client that
// cannot be configured, or the assistant or the manual client once connected.
void ClientsScreenModel::runPrimary(const MCPClient& client) {
  if (!client.configurable) return;
  const bool on = isConnected(client);
  const std::string& id = client.id;
  if (id == "apple-intelligence") {
    if (!on) service_.configureClient(id);
  } else if (id == "chatgpt") {
    // Runs in every state, as the label for this client never changes either.
    service_.configureClient(id);
  } else if (id == "ollama") {
    // Starting the bridge is the one action that needs the model chosen in the picker. A restart
    // goes by the id alone.
    if (on)
      service_.restartClient(id);
    else
      service_.runOllamaBridge(ollamaModel_);
  } else if (id == "manual") {
    if (isNotConfigured(client))
      service_.configureClient(id);
    else if (!on)
      service_.revealClientConfig(id);
  } else if (on) {
    service_.restartClient(id);
  } else {
    service_.configureClient(id);
  }
}

std::vector<ClientsScreenModel::MenuItem> ClientsScreenModel::moreMenu(const MCPClient& client) {
  // These rows get no menu: a client that is not set up has no config to show yet, and the others
  // named here are handled by their main button alone.
  if (!client.configurable || client.id == "apple-intelligence" || client.id == "chatgpt" || isNotConfigured(client)) {
    return {};
  }
  std::vector<MenuItem> items{MenuItem::showConfig, MenuItem::editConfig};
  // Once connected, the main button already says Restart, except on the manual client, which then
  // has neither.
  if (!isConnected(client)) items.push_back(MenuItem::restart);
  return items;
}

std::string ClientsScreenModel::menuTitle(MenuItem item) {
  switch (item) {
    case MenuItem::showConfig: return "Show config";
    case MenuItem::editConfig: return "Edit config";
    case MenuItem::restart: return "Restart";
  }
  return {};
}

void ClientsScreenModel::runMenuItem(const MCPClient& client, MenuItem item) {
  switch (item) {
    case MenuItem::showConfig: service_.revealClientConfig(client.id); return;
    case MenuItem::editConfig: service_.openClientConfig(client.id); return;
    case MenuItem::restart: service_.restartClient(client.id); return;
  }
}

// ---- the Ollama model picker

bool ClientsScreenModel::showsModelPicker(const MCPClient& client) {
  // The choice matters only until the client connects, since runPrimary() passes the model on only
  // then.
  return client.id == "ollama" && !isConnected(client);
}

void ClientsScreenModel::setOllamaModel(const std::string& model) {
  // Choosing the same model again tells nobody, which spares a redraw.
  if (model == ollamaModel_) return;
  ollamaModel_ = model;
  changed();
}

void ClientsScreenModel::chooseOllamaModel(const std::string& model) { setOllamaModel(model); }

// Refreshes the list before reconciling, so the choice is checked against what the service holds
// after that call.
void ClientsScreenModel::appear() {
  service_.refreshOllamaModels();
  reconcile();
  // Needed when the list has not changed since the constructor saw it: reconcile() then returns
  // early and would leave the choice empty.
  if (ollamaModel_.empty()) {
    const auto models = service_.ollamaModels();
    if (!models.empty()) setOllamaModel(models.front());
  }
}

void ClientsScreenModel::reconcile() {
  auto models = service_.ollamaModels();
  if (models == seenModels_) return;
  // Stored before the choice can change, so a reconcile() started from onChange finds nothing new
  // and stops.
  seenModels_ = models;
  // A choice that is still offered survives. With "b" chosen, a new list of b and c keeps "b", a
  // list of c alone switches to "c", and an empty list clears the choice.
  if (!ollamaModel_.empty() && std::ranges::find(models, ollamaModel_) != models.end()) return;
  setOllamaModel(models.empty() ? std::string() : models.front());
}

}  // namespace nurlo::ui
