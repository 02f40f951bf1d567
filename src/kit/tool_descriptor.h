// One tool in the dashboard's tool list; its identity is its name.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "kit/risk_level.h"

namespace nurlo::kit {

struct ToolDescriptor {
  // When the tool asks for confirmation. The text form is the label shown.
  enum class Rule { never, strictOnly, perSession, always };

  std::string name;
  std::string domain;
  std::string summary;
  RiskLevel risk = RiskLevel::low;
  bool isEnabled = false;
  Rule rule = Rule::never;
  std::optional<std::chrono::system_clock::time_point> lastUsed;
  bool existsInEngine = false;

  bool operator==(const ToolDescriptor&) const = default;
  const std::string& id() const { return name; }
};

// "Never asks", "Asks in Strict", "Asks once a session", "Always asks".
std::string_view toString(ToolDescriptor::Rule rule);
// The label exactly; case names and other spellings give none.
std::optional<ToolDescriptor::Rule> toolRuleFrom(std::string_view text);

}  // namespace nurlo::kit
