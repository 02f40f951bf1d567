// The fixed facts of every tool: its risk, what it exercises, the flags
// policy, confirmation and audit decide from, its title and its caption.
// A tool without a row is an unknown tool.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "security/risk_level.h"
#include "security/tool_capability.h"

namespace nurlo {

struct ToolProfile {
  std::string name;
  std::string title;
  RiskLevel risk = RiskLevel::readOnly;
  std::vector<ToolCapability> capabilities;  // in the order the row declares them
  bool confirmationNormallyRequired = false;
  bool readsUserContent = false;  // its calls count as sensitive for audit redaction
  bool reversible = false;
  bool affectsExternal = false;
  std::string statusLabel;  // the agent cursor's caption while the tool runs
  std::optional<ToolCapability> requiresOptIn;
  bool stagedVerification = false;  // the tool confirms its own effect with the user

  bool operator==(const ToolProfile&) const = default;

  bool hasCapability(ToolCapability capability) const;
};

namespace ToolProfiles {

// Every row: the core tools in catalogue order, then the typed tools.
const std::vector<ToolProfile>& list();

// The rows by exact, case-sensitive name.
const std::unordered_map<std::string, ToolProfile>& all();

// A copy of the row of that tool, or none for an unknown tool.
std::optional<ToolProfile> find(const std::string& name);

}  // namespace ToolProfiles
}  // namespace nurlo
