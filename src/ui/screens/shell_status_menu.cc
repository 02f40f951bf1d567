/*
 * Builds the rows of a status menu from the service's state at the moment of the call. rows() asks
 * serviceStatusTitle() for the wording of the first line and reads the status itself for that
 * line's symbol and for the stop item. Nothing is kept between calls, so a change in the service
 * shows when the rows are built again.
 */
#include "ui/screens/shell_status_menu.h"

#include <algorithm>

#include "ui/design/brand.h"

namespace nurlo::ui::ShellStatusMenu {

std::string serviceStatusTitle(const kit::AgentService& service) {
  const auto status = service.status();
  if (status == kit::AgentStatus::emergencyStopped) return "Emergency stopped";
  const auto sessions = service.sessions();
  // Takes the first session without an end time, in the service's order. While acting, a client
  // "Helper" with no current action gives "Helper · working".
  auto open = std::ranges::find_if(sessions, [](const kit::SessionSnapshot& s) { return !s.endedAt; });
  if (open != sessions.end() && status == kit::AgentStatus::acting) {
    return open->client.name + " · " + open->currentActionLabel.value_or("working");
  }
  if (!service.isServerRunning()) return "Ready · waiting for an assistant";
  return std::string(kit::label(status));
}

std::vector<ShellMenuRow> rows(const kit::AgentService& service) {
  using Action = ShellMenuRow::Action;
  const auto status = service.status();
  // Chooses the title and symbol of the stop item; its action is toggleEmergencyStop either way.
  const bool stopped = status == kit::AgentStatus::emergencyStopped;
  auto item = [](std::string title, Action action, std::string key, std::string symbol) {
    ShellMenuRow row{.title = title, .action = action, .key = std::move(key), .symbol = std::move(symbol)};
    row.accessibilityDescription = std::move(title);
    return row;
  };
  const ShellMenuRow separator{.separator = true};

  // A disabled row with no action. Its accessible description is the bare status label, even when
  // the title names a client.
  ShellMenuRow statusLine{.title = serviceStatusTitle(service),
                          .symbol = std::string(kit::symbolName(status)),
                          .accessibilityDescription = std::string(kit::label(status)),
                          .enabled = false};
  return {
      statusLine,
      separator,
      item("Open " + std::string(Brand::shortName), Action::openDashboard, "d", "macwindow"),
      item("Settings…", Action::openSettings, ",", "gearshape"),
      item("Reload assistants", Action::reloadMCPClients, "r", "arrow.clockwise"),
      separator,
      item(stopped ? "Reset Emergency Stop" : "Emergency Stop", Action::toggleEmergencyStop, "",
           stopped ? "play.fill" : "stop.fill"),
      separator,
      item("Exit", Action::exitApplication, "q", "power"),
  };
}

}  // namespace nurlo::ui::ShellStatusMenu
