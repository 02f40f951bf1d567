// The four coarse groups the Tools tab sorts the engine's tools into, and
// whether a group counts as on for a tool list. Groups hold name fragments,
// not exact tool names, so a renamed or new tool still lands in its group.
#pragma once

#include <string>
#include <vector>

#include "kit/tool_descriptor.h"

namespace nurlo::ui {

struct DeckToolGroup {
  std::string title;  // also the group's identity
  std::string detail;
  std::string symbol;
  std::vector<std::string> members;  // lower-case fragments of tool names

  static const std::vector<DeckToolGroup>& all();

  const std::string& id() const { return title; }
  // On when an enabled tool's name contains one of the fragments, in any
  // case.
  bool isEnabled(const std::vector<kit::ToolDescriptor>& tools) const;

  bool operator==(const DeckToolGroup&) const = default;
};

}  // namespace nurlo::ui
