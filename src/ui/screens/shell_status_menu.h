// The status item's menu as the application shell builds it each time it
// opens: a status line, the window and reload items, the emergency stop (or
// its reset) and Exit. The widget layer turns the rows into menu actions.
#pragma once

#include <string>
#include <vector>

#include "kit/agent_service.h"

namespace nurlo::ui {

struct ShellMenuRow {
  enum class Action { none, openDashboard, openSettings, reloadMCPClients, toggleEmergencyStop, exitApplication };

  bool separator = false;
  std::string title;
  Action action = Action::none;
  std::string key;  // with the Command (here Control) modifier; empty for none
  std::string symbol;
  std::string accessibilityDescription;
  bool enabled = true;

  bool operator==(const ShellMenuRow&) const = default;
};

namespace ShellStatusMenu {

// The stop, then an assistant acting in an open session, then no server,
// else the status's label.
std::string serviceStatusTitle(const kit::AgentService& service);
std::vector<ShellMenuRow> rows(const kit::AgentService& service);

}  // namespace ShellStatusMenu

}  // namespace nurlo::ui
