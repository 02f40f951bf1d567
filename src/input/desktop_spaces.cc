/*
 * Adds a desktop space by driving the Dock's accessibility tree and judges success by counting
 * buttons. The Dock and Mission Control are located first, then Mission Control is opened, the add
 * button is searched for, and the buttons beside it are counted before and after the press. Once
 * Mission Control has been opened, both the failures and the success go through the optional
 * Escape. Nothing is kept between calls.
 */
#include "input/desktop_spaces.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_tree_walk.h"
#include "input/keyboard_input.h"
#include "platform/platform.h"
#include "support/unicode_text.h"

namespace nurlo::DesktopSpaces {
namespace {

constexpr std::array<std::string_view, 2> kMissionControlBundles = {"/System/Applications/Mission Control.app",
                                                                     "/Applications/Mission Control.app"};
constexpr std::size_t kButtonLimit = 200;
constexpr double kAfterPressSeconds = 0.9;

// None when the attribute cannot be read or holds something other than a list of elements; an
// element with an empty list gives an empty vector instead.
std::optional<std::vector<AXElement>> children(const AXElement& element) {
  auto value = platform().accessibility().copyAttributeValue(element, "AXChildren");
  if (!value) return std::nullopt;
  if (auto* list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
  return std::nullopt;
}

// A plain substring test on the lower-cased text: "Add Desktop" becomes "add desktop" and matches,
// while "Desktop 2" lacks "add" and does not.
bool namesAddSpace(const std::string& text) {
  const std::string lowered = UnicodeText::lowercased(text);
  return lowered.find("add") != std::string::npos &&
         (lowered.find("desktop") != std::string::npos || lowered.find("space") != std::string::npos);
}

void pressEscape(Platform& desktop, bool closeAfter, std::stop_token stop) {
  if (closeAfter) (void)KeyboardInput::pressShortcut(desktop, {"escape"}, std::nullopt, 0, stop);
}

}  // namespace

std::optional<std::string> missionControlPath() {
  Workspace& workspace = platform().workspace();
  for (std::string_view path : kMissionControlBundles)
    if (workspace.fileExists(std::string(path))) return std::string(path);
  return workspace.applicationPathForBundleIdentifier("com.apple.exposelauncher");
}

void walkAXElements(const AXElement& root, std::vector<AXElement>& into, const std::string& role, std::size_t limit) {
  // Iterative, visiting each element once: the Dock's tree is another
  // process's to shape, cycles included.
  std::vector<AXElement> pending{root};
  std::unordered_set<AXElement> visited;
  // The limit counts the matches in `into`, including those it held on entry, not the elements
  // visited.
  while (!pending.empty() && into.size() < limit) {
    AXElement element = std::move(pending.back());
    pending.pop_back();
    // An element can be pending more than once, as under two parents, so the check is made when it
    // is taken off the stack, before it is recorded or expanded.
    if (!visited.insert(element).second) continue;
    if (axString(element, "AXRole") == role) into.push_back(element);
    // Children are pushed last to first because the stack is taken from its end: the first child
    // is then visited next, which gives pre-order.
    if (auto list = children(element)) pending.insert(pending.end(), list->rbegin(), list->rend());
  }
}

std::optional<AXElement> findAddSpaceButton(const AXElement& dock) {
  std::vector<AXElement> buttons;
  walkAXElements(dock, buttons, "AXButton", kButtonLimit);
  // All identifiers are tried before any label, so a later button with a matching identifier wins
  // over an earlier one that matches only by its label.
  for (const AXElement& button : buttons)
    if (namesAddSpace(axString(button, "AXIdentifier"))) return button;
  for (const AXElement& button : buttons)
    if (namesAddSpace(axLabel(button))) return button;
  return std::nullopt;
}

int spaceButtonCount(const AXElement& addButton) {
  auto parent = platform().accessibility().copyAttributeValue(addButton, "AXParent");
  const AXElement* parentElement = parent ? std::get_if<AXElement>(&*parent) : nullptr;
  if (!parentElement || !*parentElement) return 0;
  auto siblings = children(*parentElement);
  if (!siblings) return 0;
  const auto buttons = std::ranges::count_if(*siblings, [](const AXElement& e) { return axString(e, "AXRole") == "AXButton"; });
  // The add button is among its parent's children and is taken off: four buttons give 3. No
  // buttons at all also gives 0, never -1.
  return buttons <= 1 ? 0 : static_cast<int>(buttons - 1);
}

ToolText createDesktopSpace(bool closeAfter, double openDelay, std::stop_token stop) {
  Platform& desktop = platform();
  Workspace& workspace = desktop.workspace();
  std::optional<RunningApplication> dock;
  for (const RunningApplication& app : workspace.runningApplications()) {
    if (app.bundleIdentifier == "com.apple.dock") {
      dock = app;
      break;
    }
  }
  if (!dock) return ToolText::failed("The Dock process is not running, so Mission Control cannot be opened.");
  const AXElement dockElement = axApplicationElement(dock->pid);
  auto missionControl = missionControlPath();
  if (!missionControl) return ToolText::failed("Could not find Mission Control.app to open.");
  (void)workspace.openApplication(*missionControl);
  // The Dock needs time to show its buttons before they are searched for; a caller's delay of 0.05
  // becomes 0.2 seconds.
  desktop.clock().sleepForSeconds(std::max(openDelay, kShortestOpenDelay), stop);

  auto button = findAddSpaceButton(dockElement);
  if (!button) {
    pressEscape(desktop, closeAfter, stop);
    return ToolText::failed(
        "Opened Mission Control but could not find the add-desktop button in the Dock's accessibility tree. Its "
        "label is localised and its position has changed between macOS releases; inspect_desktop with section "
        "\"dock\" shows what is actually there.");
  }
  // Must be read before the press, since this is what the later count is compared with.
  const int before = spaceButtonCount(*button);
  (void)desktop.accessibility().performAction(*button, "AXPress");
  desktop.clock().sleepForSeconds(kAfterPressSeconds, stop);
  const int after = spaceButtonCount(*button);
  pressEscape(desktop, closeAfter, stop);
  // The counts decide, not the result of the press, which is discarded: 3 before and 4 after is a
  // success, 3 and 3 a failure.
  if (after > before) return "Created a desktop space: " + std::to_string(before) + " -> " + std::to_string(after) + ".";
  return ToolText::failed(
      "Pressed the add-desktop button but the space count did not change (" + std::to_string(before) +
      " before and after). macOS refuses silently at its space limit, and AXPress reporting success only means "
      "the action was accepted.");

}

}  // namespace nurlo::DesktopSpaces
