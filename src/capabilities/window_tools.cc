/*
 * Carries out the window tools through the platform's accessibility interface. Listing is handed
 * to the application inspection with protected titles hidden. The other tools first turn the id
 * into an element with lookUpWindow, and when that yields an explanation instead, it becomes the
 * failed answer and no window is touched. Only closing looks at what the accessibility calls
 * report, because its fallback is a keystroke that could land on another window.
 */
#include "capabilities/window_tools.h"

#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_inspection.h"
#include "accessibility/window_lookup.h"
#include "input/keyboard_input.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

// Compares the process's AXFocusedWindow with the given element. A failed read or a value that is
// not an element counts as not focused, so the caller withholds its keystroke when in doubt.
bool isFocusedWindowOf(pid_t pid, const AXElement& window) {
  auto focused = platform().accessibility().copyAttributeValue(axApplicationElement(pid), "AXFocusedWindow");
  if (!focused) return false;
  const auto* element = std::get_if<AXElement>(&*focused);
  return element && *element == window;
}

}  // namespace

ToolText windowsList(const std::optional<std::string>& app) { return inspectApplication(app, ProtectedTitles::hidden); }

ToolText windowsSetFrame(std::optional<int64_t> windowId, std::optional<double> x, std::optional<double> y,
                            std::optional<double> width, std::optional<double> height) {
  auto window = lookUpWindow(windowId);
  if (auto* explanation = std::get_if<std::string>(&window)) return ToolText::failed(*explanation);
  const AXElement& element = std::get<AXElement>(window);
  Accessibility& accessibility = platform().accessibility();
  // Position and size are separate attributes, so each pair is applied on its own; a lone x or a
  // lone width changes nothing.
  if (x && y) (void)accessibility.setAttributeValue(element, "AXPosition", AXValue(Point{*x, *y}));
  if (width && height) (void)accessibility.setAttributeValue(element, "AXSize", AXValue(Size{*width, *height}));
  return "Updated frame of window " + std::to_string(*windowId) + ".";
}

ToolText windowsMinimize(std::optional<int64_t> windowId) {
  auto window = lookUpWindow(windowId);
  if (auto* explanation = std::get_if<std::string>(&window)) return ToolText::failed(*explanation);
  (void)platform().accessibility().setAttributeValue(std::get<AXElement>(window), "AXMinimized", AXValue(true));
  return "Minimized window " + std::to_string(*windowId) + ".";
}

ToolText windowsClose(std::optional<int64_t> windowId, std::stop_token stop) {
  auto window = lookUpWindow(windowId);
  if (auto* explanation = std::get_if<std::string>(&window)) return ToolText::failed(*explanation);
  const AXElement& element = std::get<AXElement>(window);
  const std::string id = std::to_string(*windowId);
  Platform& desktop = platform();
  Accessibility& accessibility = desktop.accessibility();
  // An accepted press ends the call here, so the keystroke is never sent on top of it.
  if (accessibility.performAction(element, "AXPress")) return "Closed window " + id + ".";

  const ToolText refused = ToolText::failed("Could not close window " + id + ".");
  auto pid = accessibility.processId(element);
  if (!pid) return refused;
  // Cmd+W closes whichever window of the process has the focus: make sure
  // that is this one first.
  (void)accessibility.performAction(element, "AXRaise");
  // The outcome of AXRaise is ignored because this check decides: whatever the raise reported,
  // Cmd+W goes out only if the window now has the focus.
  if (!isFocusedWindowOf(*pid, element)) return refused;
  (void)KeyboardInput::pressShortcut(desktop, {"cmd", "w"}, *pid, 0, stop);
  // Says "Posted" rather than "Closed", since nothing here observes whether the window went away.
  return "Posted Cmd+W to pid " + std::to_string(*pid) + " to close window " + id + ".";
}

}  // namespace nurlo
