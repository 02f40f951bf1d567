// The parts of the simulated desktop that belong to the system rather than
// to an application window: status items in the menu bar (an application's
// extras menu bar) and Mission Control, which the Dock shows with one button
// per desktop space and an add-desktop button.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace nurlo {

class DesktopModel;
struct InstalledApplication;
using NodeId = uint64_t;

struct SimMissionControl {
  pid_t dock = 0;  // 0: no application shows Mission Control
  int spaces = 1;
  int limit = 16;
  nlohmann::json addButton;
  NodeId shown = 0;  // the spaces bar while Mission Control is open
  NodeId addButtonNode = 0;
};

namespace SimulatedSystemUi {

// Reads an application's "extras" and "missionControl" scene keys.
void load(DesktopModel& model, pid_t pid, const nlohmann::json& scene);

// Opening Mission Control's bundle shows it in the Dock instead of starting
// an application; the Dock's pid, or none when this is not that bundle or
// nothing shows Mission Control.
std::optional<pid_t> openMissionControl(DesktopModel& model, const InstalledApplication& app);

// Escape at the session closes an open Mission Control; true when it did.
bool closeMissionControl(DesktopModel& model);

// An action on an element; true when it was the add-desktop button's press.
bool perform(DesktopModel& model, NodeId id, std::string_view trigger);

}  // namespace SimulatedSystemUi
}  // namespace nurlo
