/*
 * Reduces an application's optional bundle id, name and path to one lower-cased key, and matches
 * the same fields against configured patterns. isProtectedApplication joins the two: the patterns
 * may match on whichever field is present, while the built-in set is asked only for the single
 * key. The hash at the end lets identities serve as keys in unordered containers.
 */
#include "security/app_identity.h"

#include "platform/workspace.h"
#include "support/text_folding.h"
#include "support/unicode_text.h"

namespace nurlo {

std::string lowercased(const std::string& text) { return UnicodeText::lowercased(text); }

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return TextFolding::equalsIgnoringCase(a, b);
}

}  // namespace

std::string AppIdentity::canonicalKey() const {
  for (const auto* field : {&bundleId, &name, &path}) {
    // An empty field is passed over like an absent one: bundle id "" with name "Mail" gives
    // "mail".
    if (*field && !(*field)->empty()) return lowercased(**field);
  }
  return "";
}

std::string AppIdentity::displayText() const {
  if (name) return *name;
  if (bundleId) return *bundleId;
  if (path) return *path;
  return "unknown app";
}

AppIdentity AppIdentity::from(const RunningApplication& application) {
  return {application.bundleIdentifier, application.localizedName, application.bundlePath,
          static_cast<int32_t>(application.pid)};
}

const std::set<std::string>& AppIdentity::defaultProtectedKeys() {
  static const std::set<std::string> keys = {
      "com.apple.keychainaccess",
      "keychain access",
      "com.1password.1password",
      "com.1password.1password7",
      "2bua8c4s2c.com.agilebits.onepassword7-helper",
      "com.agilebits.onepassword7",
      "com.bitwarden.desktop",
      "com.lastpass.LastPass",
      "com.dashlane.dashlanephonefinal",
      "org.keepassx.keepassxc",
      "com.apple.Passwords",
      "com.apple.Safari.PasswordBreachAgent",
      "com.apple.MobileSMS",
      "com.apple.mail",
      "com.apple.iBank",
      "com.apple.wallet",
  };
  return keys;
}

bool identityMatches(const AppIdentity& identity, const std::vector<std::string>& patterns) {
  std::vector<std::string> candidates;
  for (const auto* field : {&identity.bundleId, &identity.name, &identity.path}) {
    if (*field) candidates.push_back(lowercased(**field));
  }
  for (const std::string& pattern : patterns) {
    std::string wanted = lowercased(pattern);
    for (const std::string& candidate : candidates) {
      // The added dot keeps a suffix match on whole parts: "mail" matches "com.apple.mail" but not
      // "com.example.hotmail".
      if (candidate == wanted || candidate.ends_with("." + wanted)) return true;
    }
    // The name gets a second comparison on the texts as given, by case folding instead of
    // lower-casing.
    if (identity.name && sameIgnoringCase(pattern, *identity.name)) return true;
  }
  return false;
}

bool isProtectedApplication(const AppIdentity& identity, const std::vector<std::string>& protectedApps) {
  // The key prefers the bundle id, so the built-in entry "keychain access" can match only an
  // identity whose bundle id is absent or empty.
  return identityMatches(identity, protectedApps) ||
         AppIdentity::defaultProtectedKeys().contains(identity.canonicalKey());
}

}  // namespace nurlo

// Mixes the same four fields that operator== compares, so equal identities hash alike. A field
// that equality ignores must not be added here.
std::size_t std::hash<nurlo::AppIdentity>::operator()(const nurlo::AppIdentity& identity) const noexcept {
  std::size_t seed = 0;
  // Shifting the running seed makes order count, so swapping the bundle id and name normally
  // changes the hash.
  auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  for (const auto* field : {&identity.bundleId, &identity.name, &identity.path}) {
    mix(*field ? std::hash<std::string>{}(**field) : 0x51ed27);
  }
  mix(identity.pid ? std::hash<int32_t>{}(*identity.pid) : 0x7f4a7c15);
  return seed;
}
