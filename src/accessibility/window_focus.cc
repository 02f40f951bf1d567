/*
 * Raises a window, activates the application that owns it, and then polls the workspace until that
 * application is frontmost. Success is reported from the poll alone; the results of the raise, the
 * main-window write and the activation are ignored, since none of them proves that the application
 * came to the front.
 */
#include "accessibility/window_focus.h"

#include <chrono>
#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/window_lookup.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

// 20 checks with pauses of 50 ms make up the 1s named in the failure text.
constexpr int kFrontmostChecks = 20;
constexpr auto kCheckPause = std::chrono::milliseconds(50);

}  // namespace

ToolText focusWindow(int64_t windowId, std::stop_token stop) {
  auto window = lookUpWindow(windowId);
  if (const auto* explanation = std::get_if<std::string>(&window)) return ToolText::failed(*explanation);
  const AXElement& element = std::get<AXElement>(window);
  const std::string id = std::to_string(windowId);

  Platform& desktop = platform();
  Accessibility& accessibility = desktop.accessibility();
  auto pid = accessibility.processId(element);
  if (!pid) return ToolText::failed("Could not resolve the owning process of window " + id + ".");

  (void)accessibility.performAction(element, "AXRaise");
  (void)accessibility.setAttributeValue(element, "AXMain", AXValue(true));
  // The marker goes to the window's centre: a window at (100, 50) sized 800 by 600 gets it at
  // (500, 350). Without a usable frame no marker is shown.
  auto position = axPosition(element);
  auto size = axSize(element);
  if (position && size && size->width > 0 && size->height > 0)
    showMarker({position->x + size->width / 2, position->y + size->height / 2}, MarkerKind::move);

  Workspace& workspace = desktop.workspace();
  if (workspace.runningApplication(*pid)) (void)workspace.activate(*pid);

  const std::string pidText = std::to_string(*pid);
  for (int check = 0; check < kFrontmostChecks; ++check) {
    auto front = workspace.frontmostApplication();
    if (front && front->pid == *pid) {
      return "Window " + id + " raised and its app (pid " + pidText +
             ") verified frontmost. Keyboard/mouse events will now reach it.";
    }
    // An interrupted pause ends the polling early and leads to the failure answer below.
    if (!desktop.clock().sleepFor(kCheckPause, stop)) break;
  }
  return ToolText::failed("Raised window " + id + " within its app, but pid " + pidText +
                          " did NOT become frontmost within 1s (macOS may have declined activation). Prefer "
                          "pid-targeted tools (Type/Shortcut with windowId/app) which don't need OS focus.");

}

}  // namespace nurlo
