#include "system/notification_post.h"

#include <gtest/gtest.h>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace nurlo {
namespace {

TEST(NotificationPost, BuildsOneLineOfAppleScript) {
  struct Case {
    std::string message;
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> sound;
    std::string script;
  } cases[] = {
      {"hi", "nurlo", std::nullopt, std::nullopt, R"(display notification "hi" with title "nurlo")"},
      {"a \"b\" \\ c\r\nd\ne\rf\tg", "T", "", "", R"(display notification "a \"b\" \\ c\nd\ne\rf\tg" with title "T")"},
      {"m", "t", "sub", "glass", R"(display notification "m" with title "t" subtitle "sub" sound name "glass")"},
  };
  for (const Case& c : cases) EXPECT_EQ(notificationScript(c.message, c.title, c.subtitle, c.sound), c.script);
}

TEST(NotificationPost, RefusesAnUnknownSoundBeforeRunningAnything) {
  auto desktop = SimulatedDesktop::fromSceneText("{}", std::make_shared<VirtualClock>()).value();
  ScopedPlatform scope(desktop);
  EXPECT_TRUE(postNotification("m", "t", std::nullopt, "Beep").text.starts_with("Unknown sound \"Beep\". Available: Basso,"));
  EXPECT_TRUE(desktop->recordedScripts().empty());
  EXPECT_TRUE(postNotification("m", "t", std::nullopt, "SOSUMI").text.starts_with("Posted a notification titled \"t\"."));
  ASSERT_EQ(desktop->recordedScripts().size(), 1u);
  EXPECT_EQ(desktop->recordedScripts()[0], R"(display notification "m" with title "t" sound name "SOSUMI")");
}

}  // namespace
}  // namespace nurlo
