/*
 * Checks clicks, travels, drags and scrolls by the mouse and scroll events they leave on a
 * simulated desktop and by the virtual time they use. Without a process id a gesture moves the
 * real pointer; with one, the events go to that process and the real pointer stays. Human gestures
 * follow a HumanPath sampled every 8 ms, so several tests build the same path again from a
 * FixedRandom and compare. A stop token can end a gesture early, and the last test checks what is
 * then left behind.
 */
#include "input/pointer_input.h"

#include <cmath>

#include <gtest/gtest.h>

#include "input/human_path.h"
#include "platform/desktop_fixture.h"
#include "testing/fixed_random.h"

namespace nurlo::testing {
namespace {

using namespace PointerInput;

// Keeps the order of posting and drops other kinds of event, so indices in the tests count mouse
// events only.
std::vector<MouseEvent> mouseEvents(SimulatedDesktop& desktop) {
  std::vector<MouseEvent> events;
  for (const auto& posted : desktop.postedEvents())
    if (const auto* mouse = std::get_if<MouseEvent>(&posted.event)) events.push_back(*mouse);
  return events;
}

std::vector<ScrollEvent> scrollEvents(SimulatedDesktop& desktop) {
  std::vector<ScrollEvent> events;
  for (const auto& posted : desktop.postedEvents())
    if (const auto* scroll = std::get_if<ScrollEvent>(&posted.event)) events.push_back(*scroll);
  return events;
}

// Virtual time that requests a stop on its n-th sleep, as the emergency stop
// would while a gesture runs.
struct StoppingClock final : Clock {
  VirtualClock inner;
  std::stop_source source;
  int sleepsLeft;
  explicit StoppingClock(int sleeps) : sleepsLeft(sleeps) {}
  TimePoint now() override { return inner.now(); }
  bool sleepFor(Duration duration, std::stop_token stop) override {
    // The stop is requested before the sleep starts, so the n-th sleep itself can already see it.
    // This works only if the gesture was given a token from this source. Later sleeps take the
    // counter below zero and request nothing more.
    if (--sleepsLeft == 0) source.request_stop();
    return inner.sleepFor(duration, stop);
  }
};

TEST(PointerInput, ButtonNamesAreExact) {
  EXPECT_EQ(mouseEventTypes("right"), (MouseEventTypes{3, 4, 7, 1, MouseButton::right}));
  EXPECT_EQ(mouseEventTypes("middle"), (MouseEventTypes{25, 26, 27, 2, MouseButton::center}));
  // Names are matched with their case, and anything unknown falls back to the left button, so
  // "Right" is a left click.
  for (const char* name : {"left", "Right", "", "MIDDLE"}) EXPECT_EQ(mouseEventTypes(name).button, MouseButton::left);
}

// On unless the word, lower-cased, is one for off: a word for neither keeps
// it on (and the configuration says so), as does one with a blank around it.
TEST(PointerInput, HumanMotionIsOffOnlyForAWordForOff) {
  // The cast gives the list a single element type; a bare nullptr next to string literals would
  // not compile. It stands for a setting that is absent.
  for (const char* on : {static_cast<const char*>(nullptr), "", "1", "yes", "ON", " no", "nope", "maybe", "2"}) {
    EXPECT_TRUE(humanMotionFrom(on)) << (on ? on : "absent");
  }
  for (const char* off : {"0", "false", "OFF", "No", "FaLsE"}) EXPECT_FALSE(humanMotionFrom(off)) << off;
}

TEST(PointerInput, PlainClickCountsItsPressesWithoutPause) {
  DesktopFixture fixture;
  const auto before = fixture.clock->now();
  click(*fixture.desktop, {400, 260}, "left", 3, std::nullopt, {});
  EXPECT_EQ(fixture.clock->now(), before);
  auto events = mouseEvents(*fixture.desktop);
  // Three downs and three ups, with no separate move event. The click state rises from 1 to 3 and
  // is equal within a pair, which is how macOS tells a double or triple click from single ones.
  ASSERT_EQ(events.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(events[2 * k].kind, MouseEventKind::down);
    EXPECT_EQ(events[2 * k + 1].kind, MouseEventKind::up);
    EXPECT_EQ(events[2 * k].clickState, k + 1);
    EXPECT_EQ(events[2 * k + 1].clickState, k + 1);
  }
  EXPECT_EQ(fixture.desktop->pointerLocation(), (Point{400, 260}));

  fixture.desktop->clearPostedEvents();
  click(*fixture.desktop, {400, 260}, "right", 0, 501, {});  // a count of 0 is one click
  events = mouseEvents(*fixture.desktop);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].button, MouseButton::right);
}

TEST(PointerInput, HumanClickTravelsThenPressesWithPauses) {
  DesktopFixture fixture;
  FixedRandom random(0.0);
  fixture.desktop->warpPointer({10, 10});
  const auto start = fixture.clock->now();
  humanClick(*fixture.desktop, {500, 300}, "left", 2, std::nullopt, {}, random);
  auto events = mouseEvents(*fixture.desktop);
  // Also guards the subtraction below, which is unsigned and would wrap around with fewer than
  // four events.
  ASSERT_GE(events.size(), 6u);
  // The last four events are the two presses with their releases; everything before them is
  // travel.
  const size_t presses = events.size() - 4;
  for (size_t i = 0; i < presses; ++i) EXPECT_EQ(events[i].kind, MouseEventKind::moved);
  EXPECT_EQ(events[presses - 1].location, (Point{500, 300}));
  std::vector<int64_t> states;
  for (size_t i = presses; i < events.size(); ++i) states.push_back(events[i].clickState);
  EXPECT_EQ(states, (std::vector<int64_t>{1, 1, 2, 2}));
  // Travel, 45 ms, press 55 ms, 85 ms, press 55 ms: the low end of every pause.
  HumanPath path({10, 10}, {500, 300}, 1, random);
  // The clock advances in whole steps of 8 ms, so the path's duration is rounded up to the next
  // step.
  const double travel = std::ceil(path.totalDuration() / 0.008) * 0.008;
  EXPECT_NEAR(fixture.clock->secondsSince(start), travel + 0.045 + 0.055 + 0.085 + 0.055, 1e-6);
}

TEST(PointerInput, TravelToWhereThePointerIsWandersThenLandsExactly) {
  DesktopFixture fixture;
  fixture.desktop->warpPointer({200, 200});
  const auto start = fixture.clock->now();
  FixedRandom random;
  humanTravel(*fixture.desktop, {200, 200}, std::nullopt, MarkerKind::move, {}, random);
  // A path of no length still lasts 0.14 s, which takes 18 steps of 8 ms, or 0.144 s. The 19
  // events have 18 sleeps between them.
  EXPECT_NEAR(fixture.clock->secondsSince(start), 0.144, 1e-9);
  auto events = mouseEvents(*fixture.desktop);
  ASSERT_EQ(events.size(), 19u);
  for (const auto& event : events) {
    // The wander is at most 0.45 points to either side, so two samples differ by at most 0.9,
    // which rounds to 1.
    EXPECT_LE(std::abs(event.deltaX), 1);
    EXPECT_LE(std::abs(event.deltaY), 1);
  }
  EXPECT_EQ(events.back().location, (Point{200, 200}));
}

TEST(PointerInput, TravelToAProcessLeavesTheRealPointerAndChainsFromTheAgent) {
  DesktopFixture fixture;
  fixture.desktop->warpPointer({10, 10});
  FixedRandom random;
  humanTravel(*fixture.desktop, {700, 500}, 501, MarkerKind::move, {}, random);
  // Leaves only the second travel's events, so that front() below is where that one starts.
  fixture.desktop->clearPostedEvents();
  humanTravel(*fixture.desktop, {900, 100}, 501, MarkerKind::move, {}, random);
  // The place reached for a process is kept apart from the real pointer. Without that the second
  // travel would start at (10, 10) again.
  EXPECT_EQ(fixture.desktop->pointerLocation(), (Point{10, 10}));
  auto events = mouseEvents(*fixture.desktop);
  ASSERT_FALSE(events.empty());
  // The first step starts at the first travel's target.
  EXPECT_EQ(events.front().location, (Point{700, 500}));
  EXPECT_EQ(events.back().location, (Point{900, 100}));
}

TEST(PointerInput, DragWithFewerThanTwoPointsPostsNothing) {
  DesktopFixture fixture;
  performDrag(*fixture.desktop, {}, "left", std::nullopt, true, {});
  performDrag(*fixture.desktop, {{5, 5}}, "left", std::nullopt, false, {});
  EXPECT_TRUE(fixture.desktop->postedEvents().empty());
}

TEST(PointerInput, PlainDragStepsTwoAndAHalfPointsThroughEveryPoint) {
  DesktopFixture fixture;
  // The first leg is 10 points long, 10 / 2.5 = 4 steps, and the second is 5 long, 2 steps. Each
  // leg ends exactly on its point, so the corner at (20, 10) is not cut off.
  performDrag(*fixture.desktop, {{10, 10}, {20, 10}, {20, 15}}, "right", 502, false, {});
  auto events = mouseEvents(*fixture.desktop);
  // move, down, 4 + 2 dragged, up
  ASSERT_EQ(events.size(), 9u);
  EXPECT_EQ(events[0].kind, MouseEventKind::moved);
  EXPECT_EQ(events[1].kind, MouseEventKind::down);
  EXPECT_EQ(events[1].button, MouseButton::right);
  for (size_t i = 2; i < 8; ++i) EXPECT_EQ(events[i].kind, MouseEventKind::dragged);
  EXPECT_EQ(events[2].location, (Point{12.5, 10}));
  EXPECT_EQ(events[5].location, (Point{20, 10}));
  EXPECT_EQ(events[7].location, (Point{20, 15}));
  EXPECT_EQ(events[6].deltaY, 3);  // 2.5 rounded half away from zero
  EXPECT_EQ(events[8].kind, MouseEventKind::up);
  EXPECT_EQ(events[8].location, (Point{20, 15}));
}

TEST(PointerInput, HumanTwoPointDragFollowsThePathsSamples) {
  DesktopFixture fixture;
  FixedRandom random;
  performDrag(*fixture.desktop, {{100, 100}, {400, 300}}, "left", 501, true, {}, random);
  auto events = mouseEvents(*fixture.desktop);
  size_t dragged = 0;
  for (const auto& e : events) dragged += e.kind == MouseEventKind::dragged;
  HumanPath path({100, 100}, {400, 300}, 1, random);
  // Each sample of the path becomes one dragged event, so the drag is as dense as a human travel.
  EXPECT_EQ(dragged, path.sampled(0.008).size());
  EXPECT_EQ(events.back().kind, MouseEventKind::up);
  EXPECT_EQ(events.back().location, (Point{400, 300}));
}

TEST(PointerInput, FarAwayPointsAreBroughtOntoTheDisplays) {
  DesktopFixture fixture;  // displays [0,0,1280,800] and [1280,0,1024,768]
  // The target must be clamped before the steps are counted: at 2.5 points a step the raw distance
  // would need hundreds of billions of events. Clamped to the top right corner it is about 2206
  // points long, or some 883 steps.
  performDrag(*fixture.desktop, {{100, 100}, {1e12, -1e12}}, "left", std::nullopt, false, {});
  auto events = mouseEvents(*fixture.desktop);
  EXPECT_LT(events.size(), 1000u);
  // The right edge is 1280 + 1024 = 2304. The edge itself is outside the display, so the result
  // lies just below it and is compared with a tolerance.
  EXPECT_NEAR(events.back().location.x, 2304, 1e-6);
  EXPECT_EQ(events.back().location.y, 0);
  EXPECT_NEAR(fixture.desktop->pointerLocation()->x, 2304, 1e-6);

  // Below the smaller second display lies no screen: the nearest is its bottom edge.
  EXPECT_EQ(clampToDisplays(*fixture.desktop, {2000, 790}).y, std::nextafter(768.0, 0.0));
  // The first display is 800 high, so the same y is still on screen here.
  EXPECT_EQ(clampToDisplays(*fixture.desktop, {900, 790}), (Point{900, 790}));
}

TEST(PointerInput, ScrollSplitsIntoStepsOfAtMostFortyEightPixels) {
  DesktopFixture fixture;
  const auto start = fixture.clock->now();
  scroll(*fixture.desktop, 0, 100, std::nullopt, std::nullopt, {});
  auto events = scrollEvents(*fixture.desktop);
  // 100 / 48 is rounded up to 3 equal steps of 33.33. The whole-number wheel fields drop the
  // fraction, which the fractional ones keep.
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.wheel1, 33);
    EXPECT_EQ(e.wheel2, 0);
    EXPECT_NEAR(e.dy, 33.333333, 1e-5);
    EXPECT_TRUE(e.continuous);
    EXPECT_FALSE(e.location);
  }
  // Two pauses of 8 ms between three steps, and none after the last.
  EXPECT_NEAR(fixture.clock->secondsSince(start), 0.016, 1e-9);

  fixture.desktop->clearPostedEvents();
  // The sign does not count towards the size, so -48 still fits in one step.
  scroll(*fixture.desktop, 0, -48, Point{300, 300}, 501, {});
  scroll(*fixture.desktop, 0, 0, std::nullopt, std::nullopt, {});
  events = scrollEvents(*fixture.desktop);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].wheel1, -48);
  EXPECT_EQ(events[0].location, (Point{300, 300}));
  // A scroll by nothing still posts one event, with zero amounts, instead of being skipped.
  EXPECT_EQ(events[1], (ScrollEvent{0, 0, std::nullopt, 0, 0, true}));

  // A huge amount is cut to the longest scroll.
  fixture.desktop->clearPostedEvents();
  scroll(*fixture.desktop, 0, 1e300, std::nullopt, std::nullopt, {});
  // Without the cut the number of steps would follow the amount, and 1e300 would never finish.
  EXPECT_EQ(scrollEvents(*fixture.desktop).size(), static_cast<size_t>(std::ceil(kLongestScroll / 48)));
}

// A stop ends a gesture at once and never leaves a button held.
TEST(PointerInput, StoppedGesturesEndAtOnceAndReleaseTheButton) {
  DesktopFixture fixture;
  std::stop_source source;
  source.request_stop();
  // False tells the caller that the gesture did not run to its end. With the stop already
  // requested, not even the first event or the travel to the target is posted.
  EXPECT_FALSE(scroll(*fixture.desktop, 0, 1000, std::nullopt, std::nullopt, source.get_token()));
  EXPECT_FALSE(humanClick(*fixture.desktop, {50, 50}, "left", 1, std::nullopt, source.get_token()));
  EXPECT_TRUE(fixture.desktop->postedEvents().empty());

  // Stopped during a human drag: the release follows at once where it got to.
  // 18 sleeps of travel to the first point, the press pause, then three steps.
  auto clock = std::make_shared<StoppingClock>(22);
  // This desktop is built by hand from the scene file because its clock has to be the one that
  // requests the stop.
  auto desktop = SimulatedDesktop::fromSceneFile(sceneFixture("desktop.json"), clock).value();
  FixedRandom random;
  EXPECT_FALSE(performDrag(*desktop, {{10, 10}, {1000, 700}, {20, 20}}, "left", std::nullopt, true, clock->source.get_token(),
                           random));
  auto events = mouseEvents(*desktop);
  // Indices 0 to 18 are the travel, 19 is the press, 20 to 22 are the dragged steps and 23 is the
  // release. The 22nd sleep comes after the third step, so the rest of the path and the third
  // point are dropped.
  ASSERT_EQ(events.size(), 19u + 1 + 3 + 1);
  EXPECT_EQ(events[19].kind, MouseEventKind::down);
  EXPECT_EQ(events[22].kind, MouseEventKind::dragged);
  EXPECT_EQ(events.back().kind, MouseEventKind::up);
  // The release happens at the last dragged place, neither back at the press nor ahead at the
  // drag's final point, so the pointer does not jump with the button held.
  EXPECT_EQ(events.back().location, events[22].location);
}

}  // namespace
}  // namespace nurlo::testing
