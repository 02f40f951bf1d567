/*
 * Decides whether policy lets a tool touch a canonical path, and answers with a refusal or with
 * none. Three questions are asked of the same protected list: whether the path lies under a rule,
 * whether a folder holds a protected path, and whether something placed at a destination would
 * land on one. Rules are compared both as written and with links resolved. The overloads without a
 * policy use the active configuration and ask the path's volume whether case counts.
 */
#include "security/path_policy.h"

#include <algorithm>

#include "config/server_config.h"
#include "security/path_canonicalization.h"
#include "security/target_resolver.h"
#include "support/user_paths.h"

namespace nurlo::PathPolicy {

namespace {

MCPToolError refusal(std::string message, const std::string& path) {
  return MCPToolError{MCPToolError::Code::policyDenied, std::move(message), {{"path", path}}};
}

bool caselessVolume(const std::string& path) { return targetResolver()->isOnCaseInsensitiveVolume(path); }

}  // namespace

// A canonical path has its links resolved, so a rule written through a link would miss it. Where
// /var links to /private/var, the rule "/var/x" yields both "/var/x" and "/private/var/x". A rule
// that does not start with "/" is kept only as written. Resolving reads the disk on each call.
std::vector<std::string> ruleForms(const std::string& rule) {
  std::vector<std::string> forms{rule};
  if (!rule.starts_with("/")) return forms;
  std::string resolved = PathCanonicalization::resolvingExistingPart(PathCanonicalization::standardized(rule));
  if (resolved != rule) forms.push_back(std::move(resolved));
  return forms;
}

bool isUnder(const std::string& path, const std::string& rule, bool ignoringCase) {
  return std::ranges::any_of(ruleForms(rule), [&](const std::string& form) {
    return PathCanonicalization::isWithin(path, form, ignoringCase);
  });
}

// The built-in paths are appended whatever the configuration lists, so settings can add protection
// but not remove it.
std::vector<std::string> protectedPaths(const PolicySettings& policy) {
  std::vector<std::string> paths = policy.protectedPaths;
  for (auto& builtIn : PathCanonicalization::defaultProtectedPaths()) paths.push_back(std::move(builtIn));
  return paths;
}

// An empty list means the home folder alone, not the whole disk.
std::vector<std::string> allowedRoots(const PolicySettings& policy) {
  if (policy.allowedPaths.empty()) return {UserPaths::home()};
  return policy.allowedPaths;
}

std::optional<MCPToolError> check(const std::string& canonicalPath, const PolicySettings& policy, bool ignoringCase) {
  // Protected rules come first so that they win inside an allowed root; swapping the two loops
  // would open them.
  for (const std::string& rule : protectedPaths(policy)) {
    if (isUnder(canonicalPath, rule, ignoringCase)) {
      return refusal(canonicalPath + " is a protected path.", canonicalPath);
    }
  }
  for (const std::string& root : allowedRoots(policy)) {
    if (isUnder(canonicalPath, root, ignoringCase)) return std::nullopt;
  }
  return refusal(canonicalPath + " is outside the allowed filesystem roots.", canonicalPath);
}

// Resolves the rules once for many checks. A link changed afterwards is not noticed until the
// forms are built again.
RuleForms ruleForms(const PolicySettings& policy) {
  RuleForms forms;
  for (const std::string& rule : protectedPaths(policy)) {
    for (std::string& form : ruleForms(rule)) forms.protectedForms.push_back(std::move(form));
  }
  for (const std::string& root : allowedRoots(policy)) {
    for (std::string& form : ruleForms(root)) forms.allowedForms.push_back(std::move(form));
  }
  return forms;
}

// Must reach the same verdict as the check that takes the policy: the same order, the same
// messages, only with the forms already resolved.
std::optional<MCPToolError> check(const std::string& canonicalPath, const RuleForms& forms, bool ignoringCase) {
  for (const std::string& form : forms.protectedForms) {
    if (PathCanonicalization::isWithin(canonicalPath, form, ignoringCase)) {
      return refusal(canonicalPath + " is a protected path.", canonicalPath);
    }
  }
  for (const std::string& form : forms.allowedForms) {
    if (PathCanonicalization::isWithin(canonicalPath, form, ignoringCase)) return std::nullopt;
  }
  return refusal(canonicalPath + " is outside the allowed filesystem roots.", canonicalPath);
}

std::optional<MCPToolError> check(const std::string& canonicalPath) {
  return check(canonicalPath, activeConfig().policy, caselessVolume(canonicalPath));
}

std::optional<MCPToolError> checkHoldsNothingProtected(const std::string& canonicalPath,
                                                       const PolicySettings& policy, bool ignoringCase) {
  for (const std::string& rule : protectedPaths(policy)) {
    for (const std::string& form : ruleForms(rule)) {
      // The containment is turned round here: the rule is sought below the path. With "/h/.ssh"
      // protected, "/h" is refused, and so is "/h/.ssh" itself, since a path counts as within
      // itself.
      if (PathCanonicalization::isWithin(form, canonicalPath, ignoringCase)) {
        return refusal(canonicalPath + " contains the protected path " + form + ".", canonicalPath);
      }
    }
  }
  return std::nullopt;
}

std::optional<MCPToolError> checkHoldsNothingProtected(const std::string& canonicalPath) {
  return checkHoldsNothingProtected(canonicalPath, activeConfig().policy, caselessVolume(canonicalPath));
}

namespace {

// Counts a component where a character other than "/" starts the text or follows a "/", so doubled
// and closing slashes add nothing: "/a//b/" gives 2 and "/" gives 0.
size_t componentCount(const std::string& path) {
  size_t count = 0;
  for (size_t index = 0; index < path.size(); ++index) {
    if (path[index] != '/' && (index == 0 || path[index - 1] == '/')) ++count;
  }
  return count;
}

// The path less its first `count` components, without a leading "/".
std::string withoutLeading(const std::string& path, size_t count) {
  size_t index = 0;
  while (count > 0 && index < path.size()) {
    while (index < path.size() && path[index] == '/') ++index;
    while (index < path.size() && path[index] != '/') ++index;
    --count;
  }
  while (index < path.size() && path[index] == '/') ++index;
  return path.substr(index);
}

}  // namespace

std::optional<MCPToolError> checkPlacement(const std::string& destination,
                                           const std::function<bool(const std::string& relative)>& carries,
                                           const PolicySettings& policy, bool ignoringCase) {
  // The destination is cut off the rule by components, not bytes, so a closing "/" or a difference
  // in case does not shift the cut. For destination "/h/new" and rule "/h/new/keys/id" the depth
  // is 2 and the rest is "keys/id".
  const size_t depth = componentCount(destination);
  for (const std::string& rule : protectedPaths(policy)) {
    for (const std::string& form : ruleForms(rule)) {
      if (!PathCanonicalization::isWithin(form, destination, ignoringCase)) continue;
      std::string relative = withoutLeading(form, depth);
      // A rule below the destination matters only if the item brings something to that very place.
      // The relative path is empty when the destination is itself the protected path, so the
      // callback must be able to answer for "".
      if (!carries(relative)) continue;
      // Keeps the destination's own spelling, and adds no second slash when it is "/".
      std::string placed = relative.empty() ? destination : destination + (destination.ends_with("/") ? "" : "/") + relative;
      return refusal(placed + " would be placed under the protected path " + form + ".", placed);
    }
  }
  return std::nullopt;
}

std::optional<MCPToolError> checkPlacement(const std::string& destination,
                                           const std::function<bool(const std::string& relative)>& carries) {
  return checkPlacement(destination, carries, activeConfig().policy, caselessVolume(destination));
}

}  // namespace nurlo::PathPolicy
