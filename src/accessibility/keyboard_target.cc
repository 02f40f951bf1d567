/*
 * Settles which process receives keystrokes and prepares the interface for them on the way. The
 * arguments are tried in a fixed order and the first one given is final: an element id that is no
 * longer live returns its error and does not fall through to the window or the application. A
 * focused element or raised window is also marked on screen when its centre is known.
 */
#include "accessibility/keyboard_target.h"

#include <variant>

#include "accessibility/ax_attributes.h"
#include "accessibility/element_registry.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "system/app_resolution.h"

namespace nurlo {

KeyboardTarget resolveKeyboardTarget(std::optional<int64_t> elementId, std::optional<int64_t> windowId,
                                     const std::optional<std::string>& app) {
  ElementRegistry& registry = ElementRegistry::shared();
  Accessibility& accessibility = platform().accessibility();
  if (elementId) {
    auto lookup = registry.lookUp(*elementId);
    const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
    if (!live) return {std::nullopt, registry.explainMissing(*elementId, "inspect_window or find_element")};
    // Asked before the focus is set, so a failure here returns with the element untouched.
    auto pid = accessibility.processId(live->element);
    if (!pid) return {std::nullopt, "Could not resolve the owning process of element " + std::to_string(*elementId) + "."};
    (void)accessibility.setAttributeValue(live->element, "AXFocused", AXValue(true));
    if (auto centre = axCentre(live->element)) showMarker(*centre, MarkerKind::click);
    return {*pid, std::nullopt};
  }
  if (windowId) {
    auto lookup = registry.lookUp(*windowId);
    const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
    if (!live) return {std::nullopt, registry.explainMissing(*windowId, "inspect_application")};
    // The results of the raise and of AXMain below are dropped, so the process is answered even
    // when the window refuses either.
    auto pid = accessibility.processId(live->element);
    if (!pid) return {std::nullopt, "Could not resolve the owning process of window " + std::to_string(*windowId) + "."};
    (void)accessibility.performAction(live->element, "AXRaise");
    (void)accessibility.setAttributeValue(live->element, "AXMain", AXValue(true));
    if (auto centre = axCentre(live->element)) showMarker(*centre, MarkerKind::move);
    return {*pid, std::nullopt};
  }
  // An empty name counts as no name and ends in the answer without a process.
  if (app && !app->empty()) {
    if (auto found = resolveApp(app)) return {found->pid, std::nullopt};
    return {std::nullopt, "No running application matching \"" + *app + "\"."};
  }
  return {};
}

}  // namespace nurlo
