#include "ui/screens/live_screen_model.h"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <variant>

#include "kit/activity_kind.h"
#include "support/unicode_text.h"
#include "ui/screens/client_count.h"

namespace nurlo::ui {

namespace {

template <typename Range, typename Name>
std::string joined(const Range& items, size_t limit, Name name) {
  std::string text;
  size_t taken = 0;
  for (const auto& item : items) {
    if (taken == limit) break;
    if (taken++ > 0) text += ", ";
    text += name(item);
  }
  return text;
}

const std::string& clientName(const kit::MCPClient& client) { return client.name; }
const std::string& permissionName(const kit::SystemPermission& permission) { return permission.name; }

}  // namespace

std::optional<kit::SessionSnapshot> LiveScreenModel::live() const {
  const auto sessions = service_.sessions();
  const auto& pending = service_.pendingConfirmations();
  auto open = [](const kit::SessionSnapshot& session) { return !session.endedAt; };
  // The session that asks, then the one that acts, then the first still
  // open. A question asked from another process has no session here: the
  // hero then names the asker and shows no clock, rather than the clock of
  // some other client's session.
  if (!pending.empty()) {
    const auto& asker = pending.front();
    for (const auto& session : sessions) {
      if (open(session) && !asker.sessionID.empty() && session.client.id == asker.sessionID) return session;
    }
    return std::nullopt;
  }
  for (const auto& session : sessions) {
    if (open(session) && session.currentActionLabel) return session;
  }
  for (const auto& session : sessions) {
    if (open(session)) return session;
  }
  return std::nullopt;
}

std::vector<kit::SystemPermission> LiveScreenModel::missingPermissions() const {
  std::vector<kit::SystemPermission> missing;
  for (auto& permission : service_.systemPermissions()) {
    if (permission.isRequired && permission.state != kit::SystemPermission::State::granted) {
      missing.push_back(permission);
    }
  }
  return missing;
}

std::vector<kit::MCPClient> LiveScreenModel::otherClients() const { return ClientCount::clients(service_.clients()); }

std::vector<kit::MCPClient> LiveScreenModel::connectedOthers() const {
  std::vector<kit::MCPClient> connected;
  for (auto& client : otherClients()) {
    if (ClientCount::isConnected(client)) connected.push_back(client);
  }
  return connected;
}

bool LiveScreenModel::serviceOn() const {
  const auto status = service_.status();
  return status != kit::AgentStatus::emergencyStopped && status != kit::AgentStatus::offline;
}

int LiveScreenModel::enabledTools() const {
  int count = 0;
  for (const auto& tool : service_.tools()) count += tool.isEnabled ? 1 : 0;
  return count;
}

std::string LiveScreenModel::headline() const {
  using enum kit::AgentStatus;
  switch (service_.status()) {
    case emergencyStopped: return "Service stopped";
    case paused: return "Paused";
    case confirmationRequired: return "Needs you";
    case blocked: return "Blocked";
    case failed: return "Failed";
    case acting: {
      const auto session = live();
      return shortAction(session ? session->currentActionLabel : std::nullopt).value_or("Working");
    }
    case observing: return "Watching";
    case waiting: return "Waiting";
    case offline: return "Service off";
    case ready:
    case verifying: return "Service running";
  }
  return "Service running";
}

std::optional<std::string> LiveScreenModel::detailLine() const {
  const auto status = service_.status();
  if (status == kit::AgentStatus::emergencyStopped) return "Nothing can control this Mac until you start again";
  if (status == kit::AgentStatus::paused) return "Start to let clients keep working";
  const auto& pending = service_.pendingConfirmations();
  const auto session = live();
  // A client that asks names itself, also when it is served by another
  // process and has no session here.
  if (!pending.empty() && !session && !pending.front().client.name.empty()) {
    return pending.front().client.name;
  }
  if (session) {
    // A live session speaks for itself; with nothing to name there is no
    // line rather than a line about other clients.
    std::string line = session->client.name;
    if (session->controlledApp && !session->controlledApp->empty()) {
      if (!line.empty()) line += " · ";
      line += *session->controlledApp;
    }
    if (line.empty()) return std::nullopt;
    return line;
  }
  const auto connected = connectedOthers();
  if (!connected.empty()) {
    return joined(connected, 3, clientName) + (connected.size() == 1 ? " is connected" : " connected");
  }
  if (service_.onDeviceAssistantAvailable()) return "Ready for a client, or Chat on this Mac";
  return "Connect a client in Clients to control this Mac";
}

std::optional<std::string> LiveScreenModel::shortAction(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  std::string text = UnicodeText::trimmed(*label);
  if (text.empty()) return std::nullopt;
  if (UnicodeText::lowercased(text).find("redacted") != std::string::npos) return std::nullopt;
  if (UnicodeText::characterCount(text) < 53) return text;
  return UnicodeText::prefix(text, 49) + "…";
}

std::optional<std::string> LiveScreenModel::elapsedLabel(Time now) const {
  const auto session = live();
  if (!session) return std::nullopt;
  const auto stoppedAt = service_.emergencyStoppedAt();
  const bool stopped = service_.status() == kit::AgentStatus::emergencyStopped;
  const Time at = stopped && stoppedAt ? std::min(now, *stoppedAt) : now;
  return clock(std::chrono::duration<double>(at - session->startedAt).count());
}

bool LiveScreenModel::clockRuns() const {
  return service_.status() != kit::AgentStatus::emergencyStopped && live().has_value();
}

std::string LiveScreenModel::clock(double seconds) {
  const int64_t whole = seconds > 0 ? static_cast<int64_t>(std::trunc(seconds)) : 0;
  return fmt::format("{}:{:02}", whole / 60, whole % 60);
}

LiveScreenModel::Control LiveScreenModel::start() const {
  return {"Start", "play.fill", ControlTint::good, true, !serviceOn() || service_.status() == kit::AgentStatus::paused};
}

std::optional<LiveScreenModel::Control> LiveScreenModel::pause() const {
  if (!kit::isLive(service_.status())) return std::nullopt;
  return Control{"Pause", "pause.fill", ControlTint::warn, false, true};
}

LiveScreenModel::Control LiveScreenModel::stop() const {
  return {"Stop", "stop.fill", ControlTint::bad, serviceOn(), service_.status() != kit::AgentStatus::emergencyStopped};
}

std::optional<LiveScreenModel::Control> LiveScreenModel::showQuestion() const {
  if (service_.pendingConfirmations().empty()) return std::nullopt;
  return Control{"Show question", "questionmark.circle", ControlTint::warn, false, true};
}

void LiveScreenModel::pressStart() {
  if (start().enabled) service_.resume();
}

void LiveScreenModel::pressPause() {
  if (pause()) service_.pause();
}

void LiveScreenModel::pressStop() {
  if (stop().enabled) service_.emergencyStop();
}

std::optional<std::string> LiveScreenModel::permissionBanner() const {
  const auto missing = missingPermissions();
  if (missing.empty()) return std::nullopt;
  return joined(missing, missing.size(), permissionName) + " still needed";
}

void LiveScreenModel::openSettings() {
  const auto missing = missingPermissions();
  if (!missing.empty()) service_.openSystemSettings(missing.front());
}

std::vector<LiveScreenModel::InfoCard> LiveScreenModel::infoCards() const {
  const bool on = serviceOn();
  const auto url = service_.mcpHTTPURL();
  const auto connected = connectedOthers();
  const auto missing = missingPermissions();
  return {
      {"Service", on ? "Running" : "Stopped", !url.empty() ? url : std::string(kit::label(service_.status())),
       on ? AgentStatusTone::good : AgentStatusTone::warn, Destination::none},
      {"Clients", std::to_string(connected.size()),
       connected.empty() ? std::string("None connected") : joined(connected, 2, clientName),
       connected.empty() ? AgentStatusTone::neutral : AgentStatusTone::live, Destination::clients},
      {"Access", missing.empty() ? std::string("Granted") : std::to_string(missing.size()) + " missing",
       missing.empty() ? std::string("Required permissions are on") : joined(missing, missing.size(), permissionName),
       missing.empty() ? AgentStatusTone::good : AgentStatusTone::warn, Destination::none},
      {"Tools", std::to_string(enabledTools()), "Enabled", AgentStatusTone::neutral, Destination::tools},
  };
}

std::vector<LiveScreenModel::RecentRow> LiveScreenModel::recentRows() const {
  std::vector<RecentRow> rows;
  for (const auto& entry : service_.activity()) {
    if (rows.size() == kRecentRows) break;
    const bool bad = entry.result == kit::ActivityEntry::Result::blocked ||
                     entry.result == kit::ActivityEntry::Result::failed ||
                     entry.result == kit::ActivityEntry::Result::withdrawn ||
                     entry.result == kit::ActivityEntry::Result::stopped;
    rows.push_back({entry.id, std::string(kit::symbolName(entry.kind)), std::string(kit::label(entry.kind)), bad,
                    entry.summary, entry.client});
  }
  return rows;
}

}  // namespace nurlo::ui
