// One element as a walk of the accessibility tree saw it, and its one-line
// text form that inspection and search hand to clients.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace nurlo {

struct AXElementInfo {
  int64_t id = 0;  // the registry id, 0 when the walk did not register the element
  std::string role;
  std::string title;
  std::string identifier;
  std::vector<std::string> actions;
  Rect frame;
  std::optional<std::string> value;  // never read for a secure field

  // " checked=…" for toggles, " value=\"…\"" otherwise, or empty.
  std::string stateDescription() const;
  bool operator==(const AXElementInfo&) const = default;
};

// "17: AXCheckBox \"Remember me\" checked=true actions=[AXPress]"
std::string describeElement(const AXElementInfo& info);

// The 13 roles that count as interactive wherever no role is asked for.
const std::set<std::string, std::less<>>& interactiveRoles();

// Roles whose value tells a checked state.
bool isToggleRole(std::string_view role);

}  // namespace nurlo
