/*
 * Checks the press that acts only after being held for 0.6 s. HeldButton joins a HoldPress to a
 * manual clock: a press gives a generation and schedules a check, and advancing the clock runs the
 * check, which counts an action if that press still holds. Time moves only through wait(), so the
 * sequences are exact.
 */
#include "ui/components/hold_press.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/manual_animation_clock.h"

namespace nurlo::ui {
namespace {

// Drives the rules the way the button does: a press schedules its check on
// the clock, 0.6 s later.
struct HeldButton {
  testing::ManualAnimationClock clock;
  HoldPress hold;
  int actions = 0;

  void down(bool inside = true) {
    // No generation comes back when the press is refused, either outside the shape or as a further
    // movement of a press already known, and then no check is scheduled.
    if (auto generation = hold.press(clock.now(), inside)) {
      // The generation is copied into the callback, so a late check speaks for its own press and
      // not for a newer one. The callback also keeps this, so the button must stay where it is
      // while a check is pending.
      clock.schedule(HoldPress::holdDuration, [this, g = *generation] {
        if (hold.check(g, clock.now())) ++actions;
      });
    }
  }
  void up() { hold.release(clock.now()); }
  void wait(double seconds) { clock.advance(seconds); }
};

TEST(HoldPress, PressSequences) {
  struct Step {
    char what;  // 'd' down, 'u' up, 'w' wait
    double seconds = 0;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    int actions;
  };
  // In the early release row the first check falls due at 0.6 s, when the second press, begun at
  // 0.3 s, has been held for only 0.3 s; its old generation must keep it from acting. The next row
  // waits until 0.9 s, when the second press's own check acts.
  const Case cases[] = {
      {"click", {{'d'}, {'w', 0.1}, {'u'}, {'w', 2}}, 0},
      {"released at 0.59 s", {{'d'}, {'w', 0.59}, {'u'}, {'w', 2}}, 0},
      {"held 0.6 s", {{'d'}, {'w', 0.6}}, 1},
      {"held long, released late", {{'d'}, {'w', 5}, {'u'}, {'w', 1}}, 1},
      {"early release then a new press held 0.3 s", {{'d'}, {'w', 0.2}, {'u'}, {'w', 0.1}, {'d'}, {'w', 0.3}}, 0},
      {"the second press still acts for itself", {{'d'}, {'w', 0.2}, {'u'}, {'w', 0.1}, {'d'}, {'w', 0.6}}, 1},
      {"two full holds", {{'d'}, {'w', 0.7}, {'u'}, {'d'}, {'w', 0.7}, {'u'}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldButton button;
    for (const auto& step : c.steps) {
      if (step.what == 'd') button.down();
      if (step.what == 'u') button.up();
      if (step.what == 'w') button.wait(step.seconds);
    }
    EXPECT_EQ(button.actions, c.actions);
  }
}

TEST(HoldPress, FillSweepsLinearlyAndRunsBackWithinAnEaseOut) {
  HeldButton button;
  button.down();
  button.wait(0.3);
  EXPECT_NEAR(button.hold.progress(button.clock.now()), 0.5, 1e-9);
  button.wait(0.29);
  button.up();
  const double releasedAt = button.clock.now();
  EXPECT_NEAR(button.hold.progress(releasedAt), 0.59 / 0.6, 1e-9);
  EXPECT_GT(button.hold.progress(releasedAt + 0.06), 0);
  EXPECT_LT(button.hold.progress(releasedAt + 0.06), 0.59 / 0.6 / 2);  // ease-out: fast first
  EXPECT_EQ(button.hold.progress(releasedAt + HoldPress::easeBackDuration), 0);
  EXPECT_FALSE(button.hold.animating(releasedAt + HoldPress::easeBackDuration));
}

// The button is still down after the action, so the emptied fill and the ended hold come from the
// action and not from a release.
TEST(HoldPress, AfterTheActionTheFillIsEmptyAtOnceAndTheSamePressCannotActAgain) {
  HeldButton button;
  button.down();
  button.wait(0.6);
  EXPECT_EQ(button.actions, 1);
  EXPECT_EQ(button.hold.progress(button.clock.now()), 0);
  EXPECT_FALSE(button.hold.holding());
  // A further movement of the same press is no new press.
  button.down();
  button.wait(2);
  EXPECT_EQ(button.actions, 1);
}

TEST(HoldPress, OnlyTheCapsuleTakesPresses) {
  struct Case {
    double x, y;
    bool inside;
  };
  // A 200 x 40 button: a capsule with end radius 20.
  const Case cases[] = {
      {100, 20, true}, {1, 20, true},   {20, 0.5, true}, {199, 20, true}, {180, 39, true},
      {1, 1, false},   {199, 1, false}, {2, 38, false},  {-1, 20, false}, {100, 41, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HoldPress::capsuleContains(200, 40, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
  HeldButton button;
  button.down(/*inside=*/false);
  EXPECT_FALSE(button.hold.holding());
  EXPECT_EQ(button.clock.pendingCount(), 0u);
}

}  // namespace
}  // namespace nurlo::ui
