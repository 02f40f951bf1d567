// Which files the server may touch: nothing at or below a protected path,
// nothing outside the allowed roots. The gateway, the file tools and the disk
// cleanup all judge paths with these rules.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "security/mcp_tool_error.h"

namespace nurlo {

struct PolicySettings;

namespace PathPolicy {

// Whether the path is at or below the rule as written, or below the rule with
// its existing part resolved, so "/etc" still covers a path that resolved to
// "/private/etc" and a home reached through a link covers what lies in it.
bool isUnder(const std::string& path, const std::string& rule, bool ignoringCase);

// The rule as written, then as its existing part resolves when that differs.
std::vector<std::string> ruleForms(const std::string& rule);

// The configured protected paths followed by the built-in ones.
std::vector<std::string> protectedPaths(const PolicySettings& policy);
// The configured roots, or the home folder when none are configured.
std::vector<std::string> allowedRoots(const PolicySettings& policy);

// None when the canonical path may be touched; otherwise the policyDenied
// refusal naming it. Protection wins over the allowed roots.
std::optional<MCPToolError> check(const std::string& canonicalPath, const PolicySettings& policy,
                                  bool ignoringCase);

// The protected paths and the allowed roots in all their forms, resolved
// once: for a walk that judges every entry it meets, so that its cost does
// not grow with the number of rules times their depth.
struct RuleForms {
  std::vector<std::string> protectedForms;
  std::vector<std::string> allowedForms;
};
RuleForms ruleForms(const PolicySettings& policy);
std::optional<MCPToolError> check(const std::string& canonicalPath, const RuleForms& forms, bool ignoringCase);
// The same under the active configuration, ignoring case where the path's
// volume does.
std::optional<MCPToolError> check(const std::string& canonicalPath);

// Refuses a folder that holds a protected path: moving, copying or trashing
// it would carry the protected path along.
std::optional<MCPToolError> checkHoldsNothingProtected(const std::string& canonicalPath,
                                                       const PolicySettings& policy, bool ignoringCase);
std::optional<MCPToolError> checkHoldsNothingProtected(const std::string& canonicalPath);

// Refuses a copy or move to the canonical destination when what arrives
// there would put an entry at or below a protected path: for each protected
// path inside the destination, `carries` is asked whether the item holds an
// entry at that place relative to itself ("" for the item itself, "fish" or
// "fish/config.fish" for what a folder holds).
std::optional<MCPToolError> checkPlacement(const std::string& destination,
                                           const std::function<bool(const std::string& relative)>& carries,
                                           const PolicySettings& policy, bool ignoringCase);
std::optional<MCPToolError> checkPlacement(const std::string& destination,
                                           const std::function<bool(const std::string& relative)>& carries);

}  // namespace PathPolicy
}  // namespace nurlo
