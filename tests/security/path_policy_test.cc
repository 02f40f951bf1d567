/*
 * Checks two questions asked of a path: check decides whether the path itself may be used, and
 * checkHoldsNothingProtected whether a folder has a protected place at or below it. Both answer
 * with a refusal carrying an exact message and the path, or with nothing. The fixture gives each
 * test its own home folder, kept in resolved form for building paths and messages, and settings
 * that allow that folder alone.
 */
#include "security/path_policy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/server_config.h"
#include "security/path_canonicalization.h"
#include "testing/scoped_home.h"

namespace nurlo {
namespace {

using testing::ScopedHome;

class PathPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override { home = PathCanonicalization::canonicalPath(scopedHome.path()); }

  // Sets the allowed roots only; the protected paths keep their defaults, which the ".ssh",
  // Keychains and "/etc" rows rely on.
  PolicySettings settings() const {
    PolicySettings policy;
    policy.allowedPaths = {home};
    return policy;
  }

  ScopedHome scopedHome;
  std::string home;
};

TEST_F(PathPolicyTest, ProtectedComesFirstThenTheAllowedRoots) {
  struct Case {
    std::string path;
    std::string refusal;  // empty when allowed
  };
  // "/etc/hosts" is protected and also outside the roots, and the protected message wins.
  // "/Library" passes although Keychains lies below it, because check looks at the path and not at
  // what it holds. The last row would slip through if roots were compared as text prefixes.
  const Case cases[] = {
      {home + "/.ssh", home + "/.ssh is a protected path."},
      {home + "/.ssh/config", home + "/.ssh/config is a protected path."},
      {home + "/.sshx", ""},
      {home + "/.sshx/config", ""},
      {home + "/Library/Keychains/login.keychain-db", home + "/Library/Keychains/login.keychain-db is a protected path."},
      {home + "/Library", ""},
      {home, ""},
      {"/etc/hosts", "/etc/hosts is a protected path."},
      {"/private/etc/hosts", "/private/etc/hosts is a protected path."},
      {"/tmp/x", "/tmp/x is outside the allowed filesystem roots."},
      {home + "x/file", home + "x/file is outside the allowed filesystem roots."},
  };
  const PathPolicy::RuleForms resolvedOnce = PathPolicy::ruleForms(settings());
  for (const auto& c : cases) {
    auto refusal = PathPolicy::check(c.path, settings(), false);
    // A walk's rules resolved once judge every path the same way.
    EXPECT_EQ(PathPolicy::check(c.path, resolvedOnce, false), refusal) << c.path;
    if (c.refusal.empty()) {
      // The streamed message is evaluated only when the expectation fails, that is when a refusal
      // exists, so an empty optional is not read.
      EXPECT_FALSE(refusal) << c.path << ": " << refusal->message;
      continue;
    }
    ASSERT_TRUE(refusal) << c.path;
    EXPECT_EQ(refusal->code, MCPToolError::Code::policyDenied);
    EXPECT_EQ(refusal->message, c.refusal);
    EXPECT_EQ(refusal->details, (std::map<std::string, std::string>{{"path", c.path}}));
  }
}

TEST_F(PathPolicyTest, EmptyRootsMeanTheHomeFolder) {
  PolicySettings policy;
  policy.allowedPaths.clear();
  EXPECT_FALSE(PathPolicy::check(scopedHome.path() + "/notes.txt", policy, false));
  EXPECT_TRUE(PathPolicy::check("/var/tmp/notes.txt", policy, false));
}

TEST_F(PathPolicyTest, ProtectedEntriesMatchWrittenAndResolvedAndCaselessWhereTheVolumeIs) {
  // A protected entry written through a link covers the folder it leads to.
  std::filesystem::create_directories(home + "/real/secret");
  std::filesystem::create_directory_symlink(home + "/real", home + "/alias");
  PolicySettings policy = settings();
  policy.protectedPaths = {home + "/alias/secret"};
  EXPECT_TRUE(PathPolicy::check(home + "/real/secret/key", policy, false));
  EXPECT_FALSE(PathPolicy::check(home + "/real/other", policy, false));

  // The default rule is spelled ".ssh", so ".SSH" matches only when the last argument says that
  // case is ignored. The refusal quotes the path as given, not as the rule spells it.
  EXPECT_FALSE(PathPolicy::check(home + "/.SSH/config", settings(), false));
  auto caseless = PathPolicy::check(home + "/.SSH/config", settings(), true);
  ASSERT_TRUE(caseless);
  EXPECT_EQ(caseless->message, home + "/.SSH/config is a protected path.");
}

TEST_F(PathPolicyTest, AFolderHoldingAProtectedPathIsRefusedAsAWhole) {
  struct Case {
    std::string path;
    std::string refusal;
  };
  // The home folder holds many protected paths but the message names one, ".nurlo", the first of
  // the default table. "/.ssh2" merely begins like ".ssh" and holds nothing protected.
  const Case cases[] = {
      {home, home + " contains the protected path " + home + "/.nurlo."},
      {home + "/Library", home + "/Library contains the protected path " + home + "/Library/LaunchAgents."},
      {home + "/.config", home + "/.config contains the protected path " + home + "/.config/gh."},
      {home + "/Library/Caches", ""},
      {home + "/Documents", ""},
      {home + "/.ssh2", ""},
  };
  for (const auto& c : cases) {
    auto refusal = PathPolicy::checkHoldsNothingProtected(c.path, settings(), false);
    if (c.refusal.empty()) {
      EXPECT_FALSE(refusal) << c.path;
      continue;
    }
    ASSERT_TRUE(refusal) << c.path;
    EXPECT_EQ(refusal->message, c.refusal);
    EXPECT_EQ(refusal->humanMessage(), "Policy denied this action: " + c.refusal);
    EXPECT_EQ(refusal->details.at("path"), c.path);
  }
  EXPECT_TRUE(PathPolicy::checkHoldsNothingProtected(home + "/LIBRARY", settings(), true));
}

}  // namespace
}  // namespace nurlo
