/*
 * Runs performVerifiedScroll on a simulated desktop and checks what happens when a scroll sent
 * straight to a process changes nothing. The fixture picks a background mode, builds the scene on
 * a virtual clock and restores the configuration afterwards. Both tests send the same scroll to
 * the Inbox window: strict mode must stop after the direct attempt, while prefer mode may borrow
 * the real cursor and must give it back. The desktop's record of posted events shows which route
 * was taken, since direct scrolls carry a pid and those through the cursor carry none.
 */
#include "accessibility/verified_scroll.h"

#include <gtest/gtest.h>

#include "config/server_config.h"
#include "platform/desktop_fixture.h"

namespace nurlo::testing {
namespace {

// Mail behind Notes; the user typed 0.3 s before the scene starts. The
// window check always answers "unchanged": the posted scroll did nothing, so
// only the route through the real cursor is left.
class VerifiedScroll : public ::testing::Test {
 protected:
  // The active configuration outlives a single test, so it is kept here and put back in TearDown;
  // otherwise the mode set by one test would leak into the next.
  void SetUp() override { saved = activeConfig(); }
  void TearDown() override { setActiveConfig(saved); }

  void useMode(BackgroundMode mode) {
    // Starts from a default configuration, not the saved one, so the background mode is the one
    // setting that differs from the defaults.
    ServerConfig config;
    config.policy.backgroundMode = mode;
    setActiveConfig(config);
  }

  // The scroll point (100, 100) used by the tests lies inside Inbox, while the pointer at (640,
  // 400) lies below both windows, which end at y = 300. A pointer left at the scroll point would
  // therefore show up.
  std::shared_ptr<SimulatedDesktop> desktop() {
    return SimulatedDesktop::fromSceneText(R"({"displays": [{"frame": [0, 0, 1280, 800]}], "pointer": [640, 400],
        "userIdle": {"keyDown": 0.3},
        "applications": [
          {"pid": 501, "name": "Mail", "windows": [{"key": "inbox", "title": "Inbox", "frame": [0, 0, 400, 300]}]},
          {"pid": 502, "name": "Notes", "frontmost": true, "windows": [{"frame": [500, 0, 400, 300]}]}]})",
                                           clock)
        .value();
  }

  ServerConfig saved;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

size_t scrollsTo(const SimulatedDesktop& desktop, std::optional<pid_t> pid) {
  size_t count = 0;
  // The comparison adds 0 or 1. An empty pid matches events posted without a target process.
  for (const auto& posted : desktop.postedEvents()) count += std::holds_alternative<ScrollEvent>(posted.event) && posted.pid == pid;
  return count;
}

TEST_F(VerifiedScroll, StrictModeRefusesWhereOnlyTheRealCursorIsLeft) {
  useMode(BackgroundMode::strict);
  auto sim = desktop();
  AXElement inbox = sim->element("inbox");
  ScrollVerification unchanged{inbox, [] { return false; }};
  auto outcome = performVerifiedScroll(*sim, 0, -96, {100, 100}, 501, inbox, unchanged, {});
  EXPECT_FALSE(outcome.fallbackUsed);
  EXPECT_EQ(outcome.message,
            "fallback_used: false — A scroll posted to pid 501 at (100, 100) changed nothing. Refused: every "
            "focus-free route failed, and finishing would have to move the real cursor onto that point to hit-test a "
            "wheel gesture, which takes the frontmost application and the real cursor away from you. background mode "
            "is \"strict\", so nothing was done. Either retry when you are not using the machine, call focus_window "
            "on the target first if you do want it brought forward, or set policy.background to \"prefer\" in "
            "~/.nurlo/config.json (or QORVEL_BACKGROUND=prefer) to let fallbacks borrow focus and hand it straight "
            "back.");
  // The direct route is tried before the refusal, so its two events are on record even though the
  // outcome is a refusal.
  EXPECT_EQ(scrollsTo(*sim, 501), 2u);
  EXPECT_EQ(scrollsTo(*sim, std::nullopt), 0u);
  EXPECT_EQ(sim->pointerLocation(), (Point{640, 400}));
  EXPECT_EQ(sim->frontmostApplication()->pid, 502);
}

TEST_F(VerifiedScroll, PreferModeWaitsBorrowsAndPutsBack) {
  useMode(BackgroundMode::prefer);
  auto sim = desktop();
  AXElement inbox = sim->element("inbox");
  ScrollVerification unchanged{inbox, [] { return false; }};
  // Same arguments as in the strict test, so the mode alone accounts for the different outcome.
  auto outcome = performVerifiedScroll(*sim, 0, -96, {100, 100}, 501, inbox, unchanged, {});
  EXPECT_TRUE(outcome.fallbackUsed);
  EXPECT_EQ(outcome.message,
            "fallback_used: true — a scroll posted to pid 501 at (100, 100) changed nothing, so the real cursor was "
            "briefly repositioned there, a HID wheel gesture was posted, and the cursor was put back Waited 600ms for a "
            "gap in your own typing first. Notes was frontmost before and has been put back., and the window's "
            "accessibility tree is still unchanged. Likely causes: the point is not over a scrollable region, the "
            "control under it eats wheel events, or the scroller's effect is invisible to Accessibility (a canvas).");
  EXPECT_EQ(scrollsTo(*sim, std::nullopt), 2u);
  for (const auto& posted : sim->postedEvents())
    if (!posted.pid) {
      // std::get throws on another event type, so this also checks that what was posted without a
      // pid is a scroll.
      EXPECT_EQ(std::get<ScrollEvent>(posted.event).location, (Point{100, 100}));
    }
  EXPECT_EQ(sim->pointerLocation(), (Point{640, 400}));
  EXPECT_EQ(sim->frontmostApplication()->pid, 502);

  // Seen to change after the posted scroll: no fallback at all.
  sim->clearPostedEvents();
  ScrollVerification changed{inbox, [] { return true; }};
  outcome = performVerifiedScroll(*sim, 0, 10, {100, 100}, 501, inbox, changed, {});
  EXPECT_EQ(outcome, (ScrollOutcome{"posted directly to pid 501 at (100, 100), and VERIFIED it: the window's "
                                    "accessibility tree changed. Real cursor was not moved.",
                                    false}));
  // Counts this call alone, because the two events of the earlier fallback were cleared first.
  EXPECT_EQ(scrollsTo(*sim, std::nullopt), 0u);
}

}  // namespace
}  // namespace nurlo::testing
