/*
 * Plays the cursor demo on a simulated 1920 by 1080 display and checks its reply, captions,
 * resting point and length. Time comes from a virtual clock, so the length can be checked closely.
 * A second run starts with its stop already requested.
 */
#include "tools/branches/cursor_demo.h"

#include <gtest/gtest.h>

#include "cursor/agent_cursor_overlay.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "support/main_queue.h"

namespace nurlo {
namespace {

TEST(CursorDemo, TourOfFiveStopsAroundTheScreenCentre) {
  auto clock = std::make_shared<VirtualClock>();
  auto desktop =
      SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 1920, 1080]}]})", clock).value();
  ScopedPlatform scope(desktop);
  // Clears work queued earlier, so it cannot mix into what this test observes.
  MainQueue::drain();

  const auto start = clock->now();
  mcp::CallToolResult result = CursorDemo::play(ToolArguments(std::nullopt), {});
  EXPECT_NEAR(clock->secondsSince(start), 5.25, 1e-6);
  EXPECT_EQ(result.isError, false);
  EXPECT_TRUE(result.text().starts_with("Agent cursor demo played around the screen center: long bowed glides"));
  EXPECT_TRUE(result.text().ends_with("fades out ~12s after the last action."));

  MainQueue::drain();
  EXPECT_EQ(desktop->simulatedOverlay().captionHistory(),
            (std::vector<std::optional<std::string>>{"👀 Looking at the screen", "🔍 Looking for “Continue”",
                                                     "👆 Pressing “Continue”", "✏️ Filling in “Search”",
                                                     "⌨️ Pressing ⌘S"}));
  // The screen's centre is (960, 540), so the tour ends 120 points from it along the vertical
  // axis, and the drawn overlay and the cursor's own state must agree on that.
  EXPECT_EQ(AgentCursorOverlay::shared().position(), (Point{960, 660}));
  EXPECT_EQ(AgentCursor::shared().point(), (Point{960, 660}));

  // Cancelled, the pauses are empty but every stop is still shown.
  const auto cancelledStart = clock->now();
  std::stop_source cancel;
  cancel.request_stop();
  result = CursorDemo::play(ToolArguments(std::nullopt), cancel.get_token());
  EXPECT_EQ(clock->secondsSince(cancelledStart), 0);
  EXPECT_TRUE(result.text().starts_with("Agent cursor demo played"));
  MainQueue::drain();
  // The history keeps growing across runs: five captions from the first and five from the
  // cancelled one.
  EXPECT_EQ(desktop->simulatedOverlay().captionHistory().size(), 10u);
}

}  // namespace
}  // namespace nurlo
