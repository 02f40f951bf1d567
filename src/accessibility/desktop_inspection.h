// What is on screen outside ordinary application windows: the menu bar's
// status items, the Dock, the icons on the desktop and open system overlays.
// Every listed item is registered, so the element tools can act on it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ax_element.h"
#include "support/tool_text.h"

namespace nurlo {

enum class DesktopSection { all, menubar, dock, desktop, overlays };

// Exactly "all", "menubar", "dock", "desktop" or "overlays"; none otherwise.
std::optional<DesktopSection> desktopSectionFrom(std::string_view text);

// The chosen section's report, or all four (menu bar, Dock, desktop,
// overlays) separated by blank lines. The menu bar scan stops 5 s after the
// call began.
ToolText inspectDesktop(DesktopSection section);

// Finder's desktop: the first scroll area met breadth-first under `root`,
// looking at the first 20 children of each element, levels 0 to maxDepth.
std::optional<AXElement> desktopSurface(const AXElement& root, int maxDepth);

}  // namespace nurlo
