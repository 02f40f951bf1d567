// Adding a desktop space: Mission Control is opened, the Dock's add-desktop
// button pressed through the accessibility API, and the number of space
// buttons compared before and after.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/ax_element.h"
#include "support/tool_text.h"

namespace nurlo::DesktopSpaces {

// The shortest wait after opening Mission Control, whatever the caller asks.
inline constexpr double kShortestOpenDelay = 0.2;

// Whether a space was added, as a sentence for the agent; Escape closes
// Mission Control afterwards when `closeAfter`.
ToolText createDesktopSpace(bool closeAfter, double openDelay, std::stop_token stop = {});

// The first of the two Mission Control bundles that exists, else where the
// workspace says com.apple.exposelauncher lives.
std::optional<std::string> missionControlPath();

// The button whose identifier, else whose label, lower-cased, says "add" and
// "desktop" or "space", among the first 200 buttons under the Dock.
std::optional<AXElement> findAddSpaceButton(const AXElement& dock);

// The buttons beside the add-desktop button, not counting itself.
int spaceButtonCount(const AXElement& addButton);

// Depth first, pre-order, the elements with the role, up to `limit`.
void walkAXElements(const AXElement& root, std::vector<AXElement>& into, const std::string& role, std::size_t limit);

}  // namespace nurlo::DesktopSpaces
