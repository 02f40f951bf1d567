// A per-tool rule of the policy configuration.
#pragma once

#include <optional>
#include <string_view>

namespace nurlo {

enum class ToolRule { allow, deny };

inline std::string_view toString(ToolRule rule) { return rule == ToolRule::allow ? "allow" : "deny"; }

inline std::optional<ToolRule> toolRuleFrom(std::string_view text) {
  if (text == "allow") return ToolRule::allow;
  if (text == "deny") return ToolRule::deny;
  return std::nullopt;
}

}  // namespace nurlo
