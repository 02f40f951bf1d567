// Readers of single accessibility attributes. They never fail: a missing,
// unreadable or wrongly typed attribute, a time-out or a gone process all
// read as the reader's absent result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "platform/ax_element.h"
#include "platform/geometry.h"

namespace nurlo {

// The messaging time-out every entry point sets on the elements it creates.
inline constexpr double kEntryPointMessagingTimeout = 0.5;

// The application element of a process, and the system-wide element, with
// the entry points' messaging time-out already set.
AXElement axApplicationElement(pid_t pid);
AXElement axSystemWideElement();

std::optional<Point> axPosition(const AXElement& element);
std::optional<Size> axSize(const AXElement& element);
// The named attribute when it holds text, else the empty text.
std::string axString(const AXElement& element, std::string_view attribute);
// AXTitle, AXValue, AXDescription, AXPlaceholderValue: the first non-empty text.
std::string axLabel(const AXElement& element);
// AXTitle, AXDescription, AXValue: the first non-empty text.
std::optional<std::string> elementLabel(const AXElement& element);
std::vector<std::string> axActionNames(const AXElement& element);
// AXValue as text: text unchanged, a number or Boolean in decimal ("1", "0").
std::optional<std::string> axValueString(const AXElement& element);
std::optional<AXElement> containingWindow(const AXElement& element);
// AXPosition plus half of AXSize, known only for a finite frame of positive
// width and height: where an action aims at the element.
std::optional<Point> axCentre(const AXElement& element);
// The element that has keyboard focus in the process (or, without one, the
// whole session), when it can be read.
std::optional<AXElement> axFocusedElement(std::optional<pid_t> pid);

}  // namespace nurlo
