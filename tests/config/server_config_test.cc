/*
 * Checks a ServerConfig that is built directly, without parsing: its starting values, its exact
 * matching of transport words and tool names, and its warning about exclusions that match no tool.
 * To read that warning, a helper points file descriptor 2 at a temporary file while a callback
 * runs, then puts the old stderr back.
 */
#include "config/server_config.h"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include "security/path_canonicalization.h"
#include "testing/temp_dir.h"

namespace nurlo {
namespace {

// The parse tests expect many of the same values from parse() with no input, so a changed default
// has to be updated in both places.
TEST(ServerConfig, DefaultsAreTheDocumentedOnes) {
  ServerConfig config;
  EXPECT_EQ(config.transport, TransportKind::stdio);
  EXPECT_EQ(config.host, "127.0.0.1");
  EXPECT_EQ(config.port, 8000);
  EXPECT_EQ(config.endpoint, "/mcp");
  EXPECT_FALSE(config.authKey);
  EXPECT_TRUE(config.ipAllowlist.empty());
  EXPECT_EQ(config.source, "defaults");
  const PolicySettings& policy = config.policy;
  EXPECT_FALSE(policy.shellEnabled);
  EXPECT_FALSE(policy.audioEnabled);
  EXPECT_TRUE(policy.screenshotsEnabled && policy.coordinateInputEnabled && policy.ocrEnabled);
  EXPECT_EQ(policy.confirmationTimeout, 60);
  EXPECT_EQ(policy.confirmationMode, ConfirmationMode::prompt);
  EXPECT_EQ(policy.maxActionsPerSession, 1000);
  EXPECT_EQ(policy.protectedApps.size(), 16u);
  EXPECT_EQ(policy.protectedPaths, PathCanonicalization::defaultProtectedPaths());
  EXPECT_EQ(policy.shellDenylist,
            (std::vector<std::string>{"rm", "dd", "mkfs", "diskutil", "launchctl", "sudo", "osascript"}));
  EXPECT_TRUE(policy.captureWorkflows);
  EXPECT_EQ(policy.captureIdleGap, 60);
  EXPECT_FALSE(policy.compactReadText);
  EXPECT_TRUE(policy.autoAcceptCookies);
  EXPECT_EQ(policy.backgroundMode, BackgroundMode::prefer);
}

TEST(ServerConfig, TransportKindMatchesExactly) {
  EXPECT_EQ(transportKindFrom("http"), TransportKind::http);
  EXPECT_EQ(transportKindFrom("stdio"), TransportKind::stdio);
  EXPECT_FALSE(transportKindFrom("HTTP"));
  EXPECT_FALSE(transportKindFrom(""));
}

TEST(ServerConfig, ExclusionIsCaseSensitive) {
  ServerConfig config;
  config.excludedTools = {"Shell"};
  EXPECT_TRUE(config.isExcluded("Shell"));
  EXPECT_FALSE(config.isExcluded("shell"));
}

// Captures what warn() writes to stderr while `body` runs.
std::string capturedStderr(const std::function<void()>& body) {
  testing::TempDir dir;
  std::string path = dir.file("stderr");
  // Flushed before the switch so that earlier output goes to the real stderr. The flush after
  // body() likewise gets its text into the file before the switch back.
  fflush(stderr);
  // This duplicate keeps the original stderr open while descriptor 2 refers to the file.
  int saved = dup(2);
  FILE* file = fopen(path.c_str(), "w");
  dup2(fileno(file), 2);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  fclose(file);
  FILE* in = fopen(path.c_str(), "r");
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
  fclose(in);
  return text;
}

TEST(ServerConfig, WarnsOnceAboutExclusionsThatMatchNothing) {
  ServerConfig config;
  config.excludedTools = {"click", "Screenshot"};
  std::set<std::string> known = {"Click", "Screenshot", "apps_list"};
  // Only "click" is reported, since "Screenshot" matches exactly. The known tools appear in the
  // set's byte order, which puts capitals before "apps_list".
  EXPECT_EQ(capturedStderr([&] { config.warnAboutUnknownExclusions(known); }),
            "nurlo: These excluded tool names match nothing and are being ignored: click. Tool names are case "
            "sensitive. Known tools: Click, Screenshot, apps_list.\n");
  // With every exclusion matching, nothing may be printed.
  config.excludedTools = {"Screenshot"};
  EXPECT_EQ(capturedStderr([&] { config.warnAboutUnknownExclusions(known); }), "");
}

}  // namespace
}  // namespace nurlo
