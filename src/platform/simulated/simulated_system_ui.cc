/*
 * Builds system elements into the desktop model from scene JSON and reacts to actions on them.
 * load() adds an application's extras at once, but for Mission Control it only records settings
 * and which process shows it. openMissionControl() later builds the bar from those settings,
 * perform() grows it, and closeMissionControl() removes it. They share model.missionControl, whose
 * space count outlives the bar, so desktops added in one opening are there in the next.
 */
#include "platform/simulated/simulated_system_ui.h"

#include "platform/simulated/desktop_model.h"
#include "platform/simulated/scene_numbers.h"

namespace nurlo::SimulatedSystemUi {
namespace {

constexpr double kSpaceWidth = 120;
constexpr int64_t kMostSpaces = 1000;

// Numbers start at 1 and each button sits kSpaceWidth further right: number 3 has x = 20 + 120 * 2
// = 260, which leaves a gap of 20 after each 100-wide button.
nlohmann::json spaceButton(int number) {
  return {{"role", "AXButton"},
          {"title", "Desktop " + std::to_string(number)},
          {"frame", {20 + kSpaceWidth * (number - 1), 20, 100, 60}}};
}

}  // namespace

void load(DesktopModel& model, pid_t pid, const nlohmann::json& scene) {
  SimApplication* app = model.application(pid);
  if (!app) return;
  if (scene.contains("extras")) {
    SimNode bar;
    bar.attributes["AXRole"] = std::string("AXMenuBar");
    app->extrasMenuBar = model.addNode(pid, app->root, std::move(bar));
    for (const auto& item : scene["extras"]) {
      nlohmann::json extra = item;
      // Role and subrole are filled in only where the scene left them out, so an item can pose as
      // another kind of element.
      if (!extra.contains("role")) extra["role"] = "AXMenuBarItem";
      if (!extra.contains("subrole")) extra["subrole"] = "AXMenuExtra";
      model.buildElement(pid, app->extrasMenuBar, extra, {0, 0});
    }
  }
  if (scene.contains("missionControl")) {
    const nlohmann::json& settings = scene["missionControl"];
    SimMissionControl& missionControl = model.missionControl;
    // One process holds this role for the whole model: if several applications have the key, the
    // last one loaded wins.
    missionControl.dock = pid;
    // Every space is a button of its own: a number beyond any desktop's would
    // build millions of them.
    missionControl.spaces = static_cast<int>(SceneNumbers::wholeMember(settings, "spaces", 1, 1, kMostSpaces));
    missionControl.limit = static_cast<int>(SceneNumbers::wholeMember(settings, "limit", 16, 1, kMostSpaces));
    missionControl.addButton =
        settings.value("addButton", nlohmann::json{{"identifier", "mc.spaces.add"}, {"description", "add desktop"}});
    // Set after the scene's own values are read, so the role is a button whatever the scene says.
    missionControl.addButton["role"] = "AXButton";
  }
}

std::optional<pid_t> openMissionControl(DesktopModel& model, const InstalledApplication& app) {
  SimMissionControl& missionControl = model.missionControl;
  if (app.bundleIdentifier != "com.apple.exposelauncher" || missionControl.dock == 0) return std::nullopt;
  SimApplication* dock = model.application(missionControl.dock);
  if (!dock) return std::nullopt;
  // Already open: returning here avoids a second bar and keeps the stored node ids pointing at the
  // first.
  if (model.liveNode(missionControl.shown)) return dock->pid;
  nlohmann::json bar = {{"role", "AXGroup"}, {"title", "Spaces Bar"}, {"children", nlohmann::json::array()}};
  for (int number = 1; number <= missionControl.spaces; ++number) bar["children"].push_back(spaceButton(number));
  missionControl.shown = model.buildElement(dock->pid, dock->root, bar, {0, 0});
  nlohmann::json add = missionControl.addButton;
  if (!add.contains("frame")) add["frame"] = {1340, 20, 60, 60};
  missionControl.addButtonNode = model.buildElement(dock->pid, missionControl.shown, add, {0, 0});
  return dock->pid;
}

bool closeMissionControl(DesktopModel& model) {
  SimMissionControl& missionControl = model.missionControl;
  if (!model.liveNode(missionControl.shown)) return false;
  model.destroy(missionControl.shown);
  // Both ids go back to 0, the value for "not open", so perform() no longer matches the old
  // button.
  missionControl.shown = 0;
  missionControl.addButtonNode = 0;
  return true;
}

bool perform(DesktopModel& model, NodeId id, std::string_view trigger) {
  SimMissionControl& missionControl = model.missionControl;
  // addButtonNode is 0 while the bar is closed, so without the check for 0 an id of 0 would count
  // as the button.
  if (trigger != "AXPress" || id == 0 || id != missionControl.addButtonNode) return false;
  // At the limit the press is accepted and nothing happens, as on a Mac.
  if (missionControl.spaces < missionControl.limit) {
    // Counted before the button is built, so the count is also the new number: with 2 spaces and a
    // limit of 3, one press adds "Desktop 3" and the next changes nothing.
    ++missionControl.spaces;
    SimNode* bar = model.liveNode(missionControl.shown);
    if (bar) model.buildElement(bar->pid, bar->id, spaceButton(missionControl.spaces), {0, 0});
  }
  return true;
}

}  // namespace nurlo::SimulatedSystemUi
