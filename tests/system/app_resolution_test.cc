/*
 * Exercises looking up running applications and launching installed ones against a desktop
 * described by apps.json. Lookup yields an application with its pid, or nothing; launching yields
 * a sentence, and a later lookup shows its effect.
 */
#include "system/app_resolution.h"

#include <gtest/gtest.h>

#include "platform/desktop_fixture.h"

namespace nurlo {
namespace {

struct AppResolutionTest : ::testing::Test {
  // GoogleTest constructs this struct anew for each test, so every test begins with its own
  // fixture object.
  testing::DesktopFixture fixture{"apps.json"};
};

TEST_F(AppResolutionTest, FindsRunningApplicationsByNameOrBundleIdentifierIgnoringCase) {
  struct Case {
    // Absent and empty text both select the same default application, 803, whereas unmatched text
    // such as "Saf" selects none: a partial name is no match.
    std::optional<std::string> text;
    std::optional<pid_t> pid;
  } cases[] = {
      {"safari", 803},
      {"COM.APPLE.SAFARI", 803},
      {"atlas", 802},
      {"com.example.ATLAS", 801},
      // Maps is the first application's name and the second's bundle identifier: the earlier one wins.
      {"MAPS", 801},
      {"unbundled", 804},
      {"Saf", std::nullopt},
      {"Calculator", std::nullopt},  // installed, not running
      {std::nullopt, 803},
      {"", 803},
  };
  for (const auto& c : cases) {
    auto app = resolveApp(c.text);
    EXPECT_EQ(app ? std::optional<pid_t>(app->pid) : std::nullopt, c.pid) << c.text.value_or("<absent>");
  }
}

TEST_F(AppResolutionTest, LaunchAnswersWithASentence) {
  struct Case {
    std::string name;
    // A plain string is a successful answer; failures are built with ToolText::failed. Both repeat
    // the name exactly as the caller gave it, path or suffix included.
    ToolText answer;
  } cases[] = {
      {"Calculator", "Launched Calculator"},
      {"Calculator.app", "Launched Calculator.app"},
      {"com.apple.Terminal", "Launched com.apple.Terminal"},
      {"Terminal", "Launched Terminal"},
      {"Safari", "Launched Safari"},  // already running: answered like a fresh start
      {"/System/Applications/Calculator.app", "Launched /System/Applications/Calculator.app"},
      {"/Applications/Nowhere", ToolText::failed("Could not find application: /Applications/Nowhere")},
      {"Nowhere", ToolText::failed("Could not find application: Nowhere")},
      {"/tmp", ToolText::failed("Failed to launch /tmp: The application \u201ctmp\u201d can\u2019t be opened.")},
  };
  // Rows run in order on one fixture, so Calculator has already been launched when its later
  // spellings are tried.
  for (const auto& c : cases) EXPECT_EQ(launchApp(c.name), c.answer) << c.name;
}

TEST_F(AppResolutionTest, ALaunchedApplicationRunsInFront) {
  ASSERT_EQ(launchApp("com.apple.calculator"), "Launched com.apple.calculator");
  auto app = resolveApp("Calculator");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->bundlePath, "/System/Applications/Calculator.app");
  // Lookup without a name gives the front application, so equal pids show that launching brought
  // Calculator forward.
  EXPECT_EQ(resolveApp(std::nullopt)->pid, app->pid);
  // Launching again opens the same process.
  ASSERT_EQ(launchApp("Calculator"), "Launched Calculator");
  EXPECT_EQ(resolveApp("Calculator")->pid, app->pid);
}

}  // namespace
}  // namespace nurlo
