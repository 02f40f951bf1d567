/*
 * Checks how an application's identity becomes a lower-cased key, a display text and a match
 * against pattern lists, and how two identities compare. Its fields are optional, and the cases
 * turn on the difference between an absent field and an empty one. The key skips both, while
 * display text and equality tell them apart.
 */
#include "security/app_identity.h"

#include <gtest/gtest.h>

namespace nurlo {
namespace {

AppIdentity app(std::optional<std::string> bundleId, std::optional<std::string> name,
                std::optional<std::string> path = std::nullopt, std::optional<int32_t> pid = std::nullopt) {
  return {std::move(bundleId), std::move(name), std::move(path), pid};
}

// The order is bundle id, name, path. A process id is no source for a key, so an identity with
// only 42 gives an empty one.
TEST(AppIdentity, CanonicalKeyIsFirstNonEmptyFieldLowerCased) {
  struct Case {
    AppIdentity identity;
    std::string key;
  };
  const Case cases[] = {
      {app("com.Apple.Mail", "Mail"), "com.apple.mail"},
      {app("", "Notes"), "notes"},
      {app(std::nullopt, std::nullopt, "/Applications/Ünïcode.app"), "/applications/ünïcode.app"},
      {app(std::nullopt, std::nullopt, std::nullopt, 42), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.identity.canonicalKey(), c.key);
}

TEST(AppIdentity, DisplayTextCountsAnEmptyNameAsPresent) {
  EXPECT_EQ(app("com.apple.mail", "Mail").displayText(), "Mail");
  EXPECT_EQ(app("com.apple.mail", std::nullopt).displayText(), "com.apple.mail");
  EXPECT_EQ(app("com.apple.mail", "").displayText(), "");
  EXPECT_EQ(app(std::nullopt, std::nullopt, std::nullopt, 7).displayText(), "unknown app");
}

// A pattern must equal a field or follow one of the dots in the bundle id up to its end: "MAIL"
// fits com.apple.mail, "ail" starts inside a part, and "apple.safari" stops before ".helper".
// "STRASSE" fitting "Straße" takes full case folding, as lower-casing leaves ß alone. One fitting
// pattern is enough, and an empty list fits nothing.
TEST(AppIdentity, PatternsMatchWholeFieldsDottedSuffixesAndNamesCaselessly) {
  struct Case {
    AppIdentity identity;
    std::vector<std::string> patterns;
    bool matches;
  };
  const Case cases[] = {
      {app("com.apple.mail", "Mail"), {"MAIL"}, true},
      {app("com.apple.mail", std::nullopt), {"MAIL"}, true},
      {app("com.apple.mail", std::nullopt), {"ail"}, false},
      {app("com.agilebits.onepassword7", std::nullopt), {"onepassword7"}, true},
      {app("com.apple.safari.helper", std::nullopt), {"apple.safari"}, false},
      {app("com.apple.Safari", std::nullopt), {"safari"}, true},
      {app(std::nullopt, "Straße"), {"STRASSE"}, true},
      {app("com.apple.mail", "Mail"), {}, false},
      {app("org.example.tool", "Tool"), {"nothing", "tool"}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(identityMatches(c.identity, c.patterns), c.matches) << c.identity.canonicalKey();
  }
}

TEST(AppIdentity, BuiltInProtectedKeysAreTheSixteen) {
  const auto& keys = AppIdentity::defaultProtectedKeys();
  EXPECT_EQ(keys.size(), 16u);
  EXPECT_TRUE(keys.contains("com.apple.mail"));
  EXPECT_TRUE(keys.contains("com.lastpass.LastPass")) << "kept as written; matched caselessly through the lists";
}

// Only equal identities are held to equal hashes; different ones may collide, so the last check
// compares the values themselves.
TEST(AppIdentity, EqualIdentitiesHashAlike) {
  std::hash<AppIdentity> hash;
  EXPECT_EQ(hash(app("a.b", "B", "/p", 1)), hash(app("a.b", "B", "/p", 1)));
  EXPECT_NE(app("a.b", "", std::nullopt), app("a.b", std::nullopt, std::nullopt)) << "empty is not absent";
}

}  // namespace
}  // namespace nurlo
