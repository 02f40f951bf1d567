#include "platform/simulated/event_recorder.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/desktop_fixture.h"
#include "testing/temp_dir.h"

namespace nurlo::testing {
namespace {

// Posted events are recorded with their fields, target and desktop time, and
// mirrored as JSON lines for tests that watch a worker from outside.
TEST(EventRecorder, RecordsAndMirrorsEveryPostedEvent) {
  DesktopFixture fixture;
  TempDir dir;
  const std::string log = dir.file("events.jsonl");
  ASSERT_TRUE(fixture.desktop->mirrorPostedEvents(log));
  fixture.clock->advance(std::chrono::milliseconds(250));
  MouseEvent down{MouseEventKind::down, MouseButton::right, {5, 6}, 2, 0, 0};
  fixture.desktop->postMouse(down, 501);
  fixture.desktop->postScroll({33.5, 0, Point{1, 2}, 34, 0, true}, std::nullopt);
  fixture.desktop->postKey({0, true, 0, u"\U0001F600"}, std::nullopt);

  auto events = fixture.desktop->postedEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (PostedEvent{0.25, 501, down}));
  EXPECT_EQ(events[1].pid, std::nullopt);

  std::ifstream file(log);
  std::string line;
  std::vector<nlohmann::json> lines;
  while (std::getline(file, line)) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"t": 0.25, "pid": 501, "type": "mouse", "kind": "down",
      "button": "right", "x": 5.0, "y": 6.0, "clickState": 2, "deltaX": 0, "deltaY": 0})"));
  EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"t": 0.25, "pid": null, "type": "scroll", "wheel1": 34, "wheel2": 0,
      "dy": 33.5, "dx": 0.0, "continuous": true, "x": 1.0, "y": 2.0})"));
  EXPECT_EQ(lines[2]["text"], "\U0001F600");
  EXPECT_EQ(lines[2]["units"], nlohmann::json::parse("[55357, 56832]"));
}

// The scene's user acts as desktop time passes: their key presses reach the
// key monitors and count for idle time; session events count too.
TEST(EventRecorder, ScheduledUserInputAndIdleTimes) {
  auto clock = std::make_shared<VirtualClock>();
  auto desktop = SimulatedDesktop::fromSceneText(R"({"userIdle": {"leftMouseDown": 2},
      "userInput": [{"at": 0.5, "key": 53, "flags": ["control", "option", "shift"]}],
      "applications": [{"pid": 7, "frontmost": true, "windows": [{"frame": [0, 0, 100, 100]}]}]})",
                                                 clock)
                     .value();
  std::vector<KeyDown> seen;
  desktop->addKeyDownObserver([&](const KeyDown& key) { seen.push_back(key); });
  EXPECT_NEAR(desktop->secondsSinceLastEvent(UserEventType::leftMouseDown), 2, 1e-9);
  EXPECT_NEAR(desktop->secondsSinceLastEvent(UserEventType::keyDown), 3600, 1e-9);
  clock->advance(std::chrono::milliseconds(700));
  EXPECT_NEAR(desktop->secondsSinceLastEvent(UserEventType::keyDown), 0.2, 1e-9);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].keyCode, 53);
  EXPECT_EQ(seen[0].modifierFlags, 0x40000u | 0x80000u | 0x20000u);
  EXPECT_TRUE(desktop->postedEvents().empty());  // the user's own input is not a posted event

  desktop->postMouse({MouseEventKind::down, MouseButton::left, {50, 50}}, 7);  // to a process: not the user's
  EXPECT_NEAR(desktop->secondsSinceLastEvent(UserEventType::leftMouseDown), 2.7, 1e-9);
  desktop->postMouse({MouseEventKind::down, MouseButton::left, {50, 50}}, std::nullopt);
  EXPECT_NEAR(desktop->secondsSinceLastEvent(UserEventType::leftMouseDown), 0, 1e-9);
}

}  // namespace
}  // namespace nurlo::testing
