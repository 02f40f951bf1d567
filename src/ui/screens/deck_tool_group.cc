/*
 * Keeps the fixed table of tool groups and tests a group against a tool list by substring search,
 * so one tool can switch on several groups.
 */
#include "ui/screens/deck_tool_group.h"

#include <set>

#include "support/unicode_text.h"

namespace nurlo::ui {

const std::vector<DeckToolGroup>& DeckToolGroup::all() {
  // Built once, on the first call; callers share this one table by reference.
  static const std::vector<DeckToolGroup> groups = {
      {"Screenshot", "See and read what's on screen", "camera.viewfinder",
       {"screenshot", "inspect", "snapshot", "read_text"}},
      {"Mouse & Keyboard", "Click, type, scroll, select", "computermouse",
       {"click", "type", "move", "drag", "scroll", "shortcut", "hotkey"}},
      {"Apps & Files", "Open apps and access files", "folder", {"open", "file", "app", "window"}},
      {"Shell", "Run commands in terminal", "terminal", {"shell", "run_command"}},
  };
  return groups;
}

bool DeckToolGroup::isEnabled(const std::vector<kit::ToolDescriptor>& tools) const {
  // Lowercased names of enabled tools only, so an empty or fully disabled list leaves the group
  // off.
  std::set<std::string> names;
  for (const auto& tool : tools) {
    if (tool.isEnabled) names.insert(UnicodeText::lowercased(tool.name));
  }
  for (const auto& fragment : members) {
    const std::string wanted = UnicodeText::lowercased(fragment);
    for (const auto& name : names) {
      if (name.find(wanted) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace nurlo::ui
