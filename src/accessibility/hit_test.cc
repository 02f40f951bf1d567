/*
 * Asks the system-wide accessibility element what lies at a screen point and words the answer.
 * Both text functions go through elementAt, and differ when there is nothing to name: one returns
 * a fixed phrase, the other nothing.
 */
#include "accessibility/hit_test.h"

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "platform/platform.h"

namespace nurlo {

std::optional<AXElement> elementAt(Point point) {
  auto found = platform().accessibility().elementAtPosition(axSystemWideElement(), static_cast<float>(point.x),
                                                            static_cast<float>(point.y));
  // A request can succeed and still carry an empty element, so both are tested.
  if (!found || !*found) return std::nullopt;
  return *found;
}

std::string describeElementAt(Point point) {
  auto element = elementAt(point);
  if (!element) return "unknown (no AX element at that point)";
  AXElementReads reads(*element);
  std::string text = reads.string("AXRole");
  // An element without a label is described by its role alone, with no empty quotes.
  if (std::string label = reads.label(); !label.empty()) text += " \"" + label + "\"";
  return text;
}

std::optional<std::string> elementLabelAt(Point point) {
  auto element = elementAt(point);
  if (!element) return std::nullopt;
  std::string label = axLabel(*element);
  if (label.empty()) return std::nullopt;
  return label;
}

}  // namespace nurlo
