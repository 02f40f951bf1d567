// An application as policy knows it: by bundle identifier, name, path and
// process id, with one canonical key and one matching rule for the
// configured allow, block and protect lists.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace nurlo {

struct RunningApplication;

struct AppIdentity {
  std::optional<std::string> bundleId;
  std::optional<std::string> name;
  std::optional<std::string> path;
  std::optional<int32_t> pid;

  bool operator==(const AppIdentity&) const = default;

  // The first non-empty of bundle id, name and path, lower-cased; "" when
  // none. Names the application in grant tokens, fingerprints and refusals.
  std::string canonicalKey() const;

  // What a person reads: name, else bundle id, else path (an empty text
  // counts as present), else "unknown app".
  std::string displayText() const;

  // Password managers, keychains, messages, mail and banking: protected
  // whatever the configuration says.
  static const std::set<std::string>& defaultProtectedKeys();

  // A running application as the workspace reports it; the pid always set.
  static AppIdentity from(const RunningApplication& application);
};

// Whether any pattern names the application: equal to a lower-cased field,
// a dotted suffix of one ("safari" names com.apple.safari), or the name
// compared without regard to case.
bool identityMatches(const AppIdentity& identity, const std::vector<std::string>& patterns);

// Whether policy protects the application: a configured protected pattern
// names it, or its key is a built-in one.
bool isProtectedApplication(const AppIdentity& identity, const std::vector<std::string>& protectedApps);

// Full Unicode lower-casing.
std::string lowercased(const std::string& text);

}  // namespace nurlo

template <>
struct std::hash<nurlo::AppIdentity> {
  std::size_t operator()(const nurlo::AppIdentity& identity) const noexcept;
};
