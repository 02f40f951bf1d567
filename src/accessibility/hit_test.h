// What lies under a screen point, as the accessibility tree tells it.
#pragma once

#include <optional>
#include <string>

#include "platform/ax_element.h"
#include "platform/geometry.h"

namespace nurlo {

// The deepest element at the point, or none when the request fails. Asks
// through the system-wide element, whose messaging time-out then holds for
// every request of this process.
std::optional<AXElement> elementAt(Point point);
// "AXButton \"Save\"", or "unknown (no AX element at that point)".
std::string describeElementAt(Point point);
// The element's label when it has one.
std::optional<std::string> elementLabelAt(Point point);

}  // namespace nurlo
