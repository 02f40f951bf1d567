/*
 * Steps the agent's cursor overlay through simulated frames and checks what it would draw. A test
 * sets a caption or hands over a path, advances the frame clock by a chosen time, then reads the
 * canvas or the layer. Captions, ripples, trail and hiding all depend on that clock, so results
 * are exact and need no real waiting.
 */
#include "cursor/agent_cursor_overlay.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"
#include "testing/fixed_random.h"

namespace nurlo::testing {
namespace {

// An overlay of its own on a simulated desktop whose frames the test steps.
struct OverlayDesk {
  // Member order matters: the desktop is built from the clock, and the overlay reaches the desktop
  // through a reference to this struct, so the desktop must outlive it. The struct must therefore
  // stay where it was built.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<SimulatedDesktop> desktop;
  AgentCursorOverlay overlay{[this]() -> Platform& { return *desktop; }};
  FixedRandom random;

  explicit OverlayDesk(const char* displays = R"([{"frame": [0, 0, 1440, 900]}])")
      : desktop(SimulatedDesktop::fromSceneText(std::string(R"({"displays": )") + displays + "}", clock).value()) {}

  SimulatedOverlay& layer() { return desktop->simulatedOverlay(); }
  double now() { return layer().frameClock().mediaTime(); }
  // Counts from the present frame time, so successive calls add up.
  void run(double seconds) { layer().simulatedFrameClock().runUntil(now() + seconds); }
  HumanPath path(Point from, Point to) { return HumanPath(from, to, 1, random); }
};

TEST(AgentCursorOverlay, CaptionFadesInHoldsAndFadesOut) {
  const struct {
    double age;
    // Fading in takes 0.18 s, so 0.09 s gives 0.5. Fading out runs from 3.2 to 3.75 s: at 3.475 s,
    // 0.275 of 0.55 s is left, again 0.5. From 3.75 s there is no caption, which differs from an
    // alpha of 0.
    std::optional<double> alpha;
  } cases[] = {{0, 0}, {0.09, 0.5}, {0.18, 1}, {3.2, 1}, {3.475, 0.5}, {3.749, 0.0018}, {3.75, std::nullopt}};
  for (const auto& c : cases) {
    auto alpha = AgentCursorOverlay::captionAlpha(c.age);
    ASSERT_EQ(alpha.has_value(), c.alpha.has_value()) << c.age;
    if (alpha) {
      EXPECT_NEAR(*alpha, *c.alpha, 1e-3) << c.age;
    }
  }

  // Driven by frames: shown beside the resting cursor, then gone with its text.
  OverlayDesk desk;
  desk.overlay.setStatus("  ⏳ Waiting\n");
  EXPECT_EQ(desk.layer().caption(), "⏳ Waiting");
  // With no path followed yet, the cursor rests at the centre of the 1440 by 900 display.
  EXPECT_EQ(desk.overlay.position(), (Point{720, 450}));
  desk.run(1);
  EXPECT_EQ(desk.overlay.canvas().labelAlpha, 1);
  // Brings the caption's age to 3.74 s, just before its end; the next step passes 3.75 s.
  desk.run(2.74);
  EXPECT_EQ(desk.overlay.canvas().label, "⏳ Waiting");
  desk.run(0.05);
  EXPECT_EQ(desk.overlay.canvas().label, std::nullopt);
  EXPECT_EQ(desk.overlay.statusText(), std::nullopt);
  EXPECT_EQ(desk.layer().caption(), std::nullopt);

  // A blank caption clears at once, without waiting for a frame.
  desk.overlay.setStatus("📖 Reading");
  desk.overlay.setStatus(" \n");
  EXPECT_EQ(desk.overlay.canvas().label, std::nullopt);
  EXPECT_EQ(desk.layer().captionHistory(),
            (std::vector<std::optional<std::string>>{"⏳ Waiting", std::nullopt, "📖 Reading", std::nullopt}));
}

TEST(AgentCursorOverlay, HidesTwelveSecondsAfterTheLastRevealAndComesBackWhereItWas) {
  OverlayDesk desk;
  desk.overlay.follow(desk.path({300, 300}, {300, 300}), MarkerKind::move);
  ASSERT_TRUE(desk.layer().visible());
  desk.run(6);
  desk.overlay.setStatus("👀 Looking at the screen");  // pushes the hide back
  // Now 17.9 s after the path but 11.9 s after the caption, so staying visible proves that the
  // caption restarted the twelve seconds.
  desk.run(11.9);
  EXPECT_TRUE(desk.layer().visible());
  desk.run(0.65);
  EXPECT_FALSE(desk.layer().visible());
  EXPECT_FALSE(desk.layer().latestFrame().has_value());
  // The frame loop rests while hidden.
  desk.run(1);
  EXPECT_EQ(desk.layer().simulatedFrameClock().pending(), 0u);

  desk.overlay.follow(desk.path(*desk.overlay.position(), {301, 300}), MarkerKind::move);
  EXPECT_TRUE(desk.layer().visible());
  EXPECT_EQ(desk.overlay.canvas().cursorPoint, (Point{301, 300}));
}

TEST(AgentCursorOverlay, NearbyMarkerSnapsAndAFarClickRipplesOnArrival) {
  OverlayDesk desk;
  desk.overlay.follow(desk.path({100, 100}, {100, 100}), MarkerKind::move);
  // The target is about 1.8 points away, near enough to jump there without a trail. The ripple
  // therefore starts at once, before any frame runs.
  desk.overlay.follow(desk.path({100, 100}, {101.5, 101}), MarkerKind::click);
  EXPECT_EQ(desk.overlay.canvas().cursorPoint, (Point{101.5, 101}));
  EXPECT_TRUE(desk.overlay.canvas().trail.empty());
  EXPECT_EQ(desk.overlay.canvas().ripples.size(), 1u);

  desk.run(0.6);  // the ripple is over
  ASSERT_TRUE(desk.overlay.canvas().ripples.empty());
  const HumanPath far = desk.path({101.5, 101}, {401.5, 101});
  desk.overlay.follow(far, MarkerKind::click);
  // Stops 0.02 s short of arrival, and the next run ends 0.02 s past it, so the ripple is tied to
  // arriving and not to the call.
  desk.run(far.totalDuration() - 0.02);
  EXPECT_TRUE(desk.overlay.canvas().ripples.empty());
  EXPECT_FALSE(desk.overlay.canvas().trail.empty());
  EXPECT_EQ(desk.overlay.canvas().glow, 1);  // moving: full glow, no breathing
  desk.run(0.04);
  ASSERT_EQ(desk.overlay.canvas().ripples.size(), 1u);
  EXPECT_EQ(desk.overlay.canvas().ripples[0].center, (Point{401.5, 101}));
  EXPECT_EQ(desk.overlay.position(), (Point{401.5, 101}));

  // Trail samples age out after 0.26 s; once everything has settled the cursor breathes.
  desk.run(0.3);
  EXPECT_TRUE(desk.overlay.canvas().trail.empty());
  desk.run(0.4);
  EXPECT_TRUE(desk.overlay.canvas().ripples.empty());
  EXPECT_LE(desk.overlay.canvas().glow, 0.40 + 1e-9);
  EXPECT_GE(desk.overlay.canvas().glow, 0.18 - 1e-9);
}

TEST(AgentCursorOverlay, LayerSpansEveryDisplay) {
  // A second display to the left of the main one.
  OverlayDesk desk(R"([{"frame": [0, 0, 1440, 900]}, {"frame": [-1280, 100, 1280, 800]}])");
  desk.overlay.follow(desk.path({-1000, 150}, {-1000, 150}), MarkerKind::move);
  // The union runs from x -1280 to 1440, which is 2720 wide, and from y 0 to 900. Canvas points
  // count from its corner, so x -1000 becomes 280.
  EXPECT_EQ(desk.layer().frame(), (Rect{{-1280, 0}, {2720, 900}}));
  EXPECT_EQ(desk.overlay.canvas().cursorPoint, (Point{280, 150}));
}

}  // namespace
}  // namespace nurlo::testing
