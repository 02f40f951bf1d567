/*
 * Answers one-off questions about an element, asking the platform anew on each call. Most readers
 * build an AXElementReads for that one call, so the typing and fallback rules live there; the
 * window and focus lookups go through readAs instead. Code that needs several attributes of one
 * element does better to hold one AXElementReads, as axCentre does, because that keeps the
 * answers.
 */
#include "accessibility/ax_attributes.h"

#include <cmath>

#include "accessibility/ax_element_reads.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

AXResult<AXValue> read(const AXElement& element, std::string_view attribute) {
  return platform().accessibility().copyAttributeValue(element, attribute);
}

// A failed request and an answer of another type both come back as none, so callers cannot tell
// the two apart.
template <typename T>
std::optional<T> readAs(const AXElement& element, std::string_view attribute) {
  auto value = read(element, attribute);
  if (!value) return std::nullopt;
  if (const T* typed = std::get_if<T>(&*value)) return *typed;
  return std::nullopt;
}

}  // namespace

AXElement axApplicationElement(pid_t pid) {
  auto& accessibility = platform().accessibility();
  AXElement element = accessibility.applicationElement(pid);
  accessibility.setMessagingTimeout(element, kEntryPointMessagingTimeout);
  return element;
}

AXElement axSystemWideElement() {
  auto& accessibility = platform().accessibility();
  AXElement element = accessibility.systemWideElement();
  accessibility.setMessagingTimeout(element, kEntryPointMessagingTimeout);
  return element;
}

std::optional<Point> axPosition(const AXElement& element) { return AXElementReads(element).position(); }

std::optional<Size> axSize(const AXElement& element) { return AXElementReads(element).size(); }

std::string axString(const AXElement& element, std::string_view attribute) {
  return AXElementReads(element).string(attribute);
}

std::string axLabel(const AXElement& element) { return AXElementReads(element).label(); }

std::optional<std::string> elementLabel(const AXElement& element) { return AXElementReads(element).elementLabel(); }

std::vector<std::string> axActionNames(const AXElement& element) { return AXElementReads(element).actionNames(); }

std::optional<std::string> axValueString(const AXElement& element) { return AXElementReads(element).valueString(); }

std::optional<AXElement> containingWindow(const AXElement& element) {
  auto window = readAs<AXElement>(element, "AXWindow");
  // An answer can have the right type and still hold a null element, which counts as no window.
  if (!window || !*window) return std::nullopt;
  return window;
}

std::optional<Point> axCentre(const AXElement& element) {
  AXElementReads reads(element);
  auto position = reads.position();
  auto size = reads.size();
  // Written as negated comparisons so that a NaN extent is refused too. A frame at (10, 20) of 100
  // by 40 gives (60, 40).
  if (!position || !size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
  Point centre{position->x + size->width / 2, position->y + size->height / 2};
  // An infinite or NaN origin passes the size check and would end up in the centre.
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return std::nullopt;
  return centre;
}

std::optional<AXElement> axFocusedElement(std::optional<pid_t> pid) {
  AXElement root = pid ? axApplicationElement(*pid) : axSystemWideElement();
  auto focused = readAs<AXElement>(root, "AXFocusedUIElement");
  if (!focused || !*focused) return std::nullopt;
  return focused;
}

}  // namespace nurlo
