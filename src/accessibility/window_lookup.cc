/*
 * Turns an id into a live window element or a sentence that explains why it is none. The registry
 * settles whether the id is live, and the element's current role settles whether it is a window.
 * Callers tell the two results apart by the variant's type.
 */
#include "accessibility/window_lookup.h"

#include "accessibility/ax_attributes.h"
#include "accessibility/element_registry.h"

namespace nurlo {
namespace {

constexpr const char* kHint = "inspect_application";

// Sheets and drawers are windows to the accessibility API too.
bool isWindowRole(const std::string& role) { return role == "AXWindow" || role == "AXSheet" || role == "AXDrawer"; }

}  // namespace

std::variant<AXElement, std::string> lookUpWindow(std::optional<int64_t> windowId) {
  ElementRegistry& registry = ElementRegistry::shared();
  // Ids start at 1, so -1 gets the unknown-id explanation.
  if (!windowId) return registry.explainMissing(-1, kHint);
  auto lookup = registry.lookUp(*windowId);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return registry.explainMissing(*windowId, kHint);
  const std::string role = axString(live->element, "AXRole");
  if (isWindowRole(role)) return live->element;
  const std::string label = axLabel(live->element);
  // A button with id 12 and label OK gives: Element 12 is AXButton “OK”, not a window. An empty
  // role or label is left out of the wording.
  return "Element " + std::to_string(*windowId) + " is " + (role.empty() ? std::string("an element") : role) +
         (label.empty() ? "" : " \u201c" + label + "\u201d") +
         ", not a window. Window ids come from " + kHint + " (or windows_list): call it and use a window's id.";
}

}  // namespace nurlo
