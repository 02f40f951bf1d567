/*
 * Turns pointer gestures into platform mouse and scroll events. A gesture first clamps its points
 * onto the displays, then shows a marker and posts events, either in one go or along a HumanPath
 * paced by the platform clock. The human variants of move, click and drag share humanTravel, which
 * also moves the shared AgentCursor, so one gesture's target can be the next one's start. Press
 * and release stay paired: stop is looked at before a press or between steps, and a begun press
 * runs on to its release before false is returned.
 */
#include "input/pointer_input.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>

#include "input/human_path.h"
#include "support/switch_word.h"

namespace nurlo::PointerInput {
namespace {

// The pauses and the travel step are in seconds, while kDragSpacing and kScrollStepPixels are
// distances.
constexpr double kTravelStep = 0.008;
constexpr double kHumanDragPause = 0.007;
constexpr double kDragPressPause = 0.090;
constexpr double kDragSpacing = 2.5;
constexpr double kScrollStepPixels = 48;
constexpr double kScrollStepPause = 0.008;

// Deltas are whole points, rounded half away from zero.
int64_t wholeDelta(double value) { return std::llround(value); }

MouseEvent mouseEvent(MouseEventKind kind, MouseButton button, Point at, int64_t clickState = 1) {
  MouseEvent event;
  event.kind = kind;
  event.button = button;
  event.location = at;
  event.clickState = clickState;
  return event;
}

// Looks at stop before sleeping, so a request that came earlier skips the wait. False means the
// gesture should wind up.
bool pause(Platform& platform, double seconds, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  return platform.clock().sleepForSeconds(seconds, stop);
}

// A uniformly drawn whole number of nanoseconds between the two, as seconds.
double randomPause(RandomSource& random, int64_t lowNanoseconds, int64_t highNanoseconds) {
  return static_cast<double>(random.uniformWhole(lowNanoseconds, highNanoseconds)) / 1e9;
}

}  // namespace

// Gestures here read only the button field of the result; the numbers serve callers that need raw
// event types.
MouseEventTypes mouseEventTypes(std::string_view name) {
  if (name == "right") return {3, 4, 7, 1, MouseButton::right};
  if (name == "middle") return {25, 26, 27, 2, MouseButton::center};
  return {1, 2, 6, 0, MouseButton::left};
}

bool humanMotionFrom(const char* variable) {
  // On unless told off in so many words: the motion is what a person's
  // hand would do, and hover effects along the route depend on it.
  return variable == nullptr || !SwitchWord::meansOff(variable);
}

bool humanMotionEnabled() {
  // The static is initialised once, even with several threads calling, so later changes to the
  // environment have no effect on a running process.
  static const bool enabled = humanMotionFrom(std::getenv("QORVEL_HUMAN"));
  return enabled;
}

Point clampToDisplays(Platform& platform, Point point) {
  std::optional<Point> nearest;
  double best = 0;
  for (const Display& display : platform.displays().activeDisplays()) {
    const Rect& f = display.frame;
    // Skips displays without area. The negated comparison also rejects NaN, and a positive size
    // keeps the lower bound of each clamp below its upper one, which std::clamp requires.
    if (!(f.size.width > 0) || !(f.size.height > 0)) continue;
    // The far edge is exclusive: on a display spanning x 0 to 1440, a point at 1500 lands just
    // under 1440, because 1440 itself already lies outside the display.
    const Point p{std::clamp(point.x, f.minX(), std::nextafter(f.maxX(), f.minX())),
                  std::clamp(point.y, f.minY(), std::nextafter(f.maxY(), f.minY()))};
    const double distance = std::hypot(p.x - point.x, p.y - point.y);
    // The strict comparison keeps the earlier display on a tie. A point already on a display has
    // distance 0 and comes back unchanged.
    if (!nearest || distance < best) {
      nearest = p;
      best = distance;
    }
  }
  return nearest.value_or(point);
}

std::vector<Point> interpolate(Point from, Point to, double spacing) {
  const double distance = std::hypot(to.x - from.x, to.y - from.y);
  // A distance of 10 with spacing 2.5 gives 4 steps, at 2.5, 5, 7.5 and 10. Zero distance or a
  // spacing that isn't positive gives one step, so the result is never empty and back() below is
  // valid.
  double steps = spacing > 0 ? std::round(distance / spacing) : 1;
  // Callers keep their points on the displays; the cap only guards the arithmetic.
  steps = std::clamp(std::isfinite(steps) ? steps : 1.0, 1.0, 1'000'000.0);
  const auto n = static_cast<int64_t>(steps);
  std::vector<Point> points;
  points.reserve(static_cast<size_t>(n));
  for (int64_t k = 1; k <= n; ++k) {
    const double share = static_cast<double>(k) / static_cast<double>(n);
    points.push_back({from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share});
  }
  // Overwrites the computed end, which floating-point arithmetic could leave slightly off the
  // target.
  points.back() = to;
  return points;
}

void postMouseMove(Platform& platform, Point to, Point from, std::optional<pid_t> pid) {
  MouseEvent event = mouseEvent(MouseEventKind::moved, MouseButton::left, to);
  event.deltaX = wholeDelta(to.x - from.x);
  event.deltaY = wholeDelta(to.y - from.y);
  platform.input().postMouse(event, pid);
}

bool humanTravel(Platform& platform, Point to, std::optional<pid_t> pid, MarkerKind kind, std::stop_token stop,
                 RandomSource& random) {
  to = clampToDisplays(platform, to);
  AgentCursor& cursor = AgentCursor::shared();
  Point start = cursor.point();
  // A process-directed travel goes on from the agent cursor once that has moved. Otherwise the
  // real pointer is the start, with the agent cursor's point as fallback when no location can be
  // read.
  if (!(pid && cursor.hasMoved())) {
    if (auto real = platform.input().pointerLocation()) start = *real;
  }
  start = clampToDisplays(platform, start);
  const HumanPath path(start, to, 1, random);
  // Set before anything is posted, so a travel that follows starts here.
  cursor.moveTo(to);
  showTravel(path, kind);

  Clock& clock = platform.clock();
  const auto began = clock.now();
  Point last = start;
  while (true) {
    if (stop.stop_requested()) return false;
    const double t = clock.secondsSince(began);
    // The last event goes to the exact target rather than to a sampled path point, with its delta
    // taken from the last posted position.
    if (t >= path.totalDuration()) {
      postMouseMove(platform, to, last, pid);
      return true;
    }
    // Positions come from the elapsed time, so a slow machine takes fewer,
    // larger steps and the move still lasts the path's time.
    const Point next = path.pointAt(t);
    postMouseMove(platform, next, last, pid);
    last = next;
    if (!clock.sleepForSeconds(kTravelStep, stop)) return false;
  }
}

bool moveMouse(Platform& platform, Point to, std::optional<pid_t> pid, bool human, std::stop_token stop,
               RandomSource& random) {
  if (human) return humanTravel(platform, to, pid, MarkerKind::move, stop, random);
  if (stop.stop_requested()) return false;
  to = clampToDisplays(platform, to);
  showMarker(to, MarkerKind::move);
  // Passing the target as its own origin makes both deltas zero, since a plain move has no route.
  postMouseMove(platform, to, to, pid);
  return true;
}

bool click(Platform& platform, Point at, std::string_view button, int64_t clicks, std::optional<pid_t> pid,
           std::stop_token stop) {
  // Clamped before the marker is shown, so marker and events agree on the point.
  at = clampToDisplays(platform, at);
  const MouseEventTypes types = mouseEventTypes(button);
  showMarker(at, MarkerKind::click);
  // The click state counts up: two clicks post down and up with state 1, then down and up with
  // state 2. Stop is checked only before a pair, so a press always gets its release.
  for (int64_t k = 1; k <= std::max<int64_t>(clicks, 1); ++k) {
    if (stop.stop_requested()) return false;
    platform.input().postMouse(mouseEvent(MouseEventKind::down, types.button, at, k), pid);
    platform.input().postMouse(mouseEvent(MouseEventKind::up, types.button, at, k), pid);
  }
  return true;
}

bool humanClick(Platform& platform, Point at, std::string_view button, int64_t clicks, std::optional<pid_t> pid,
                std::stop_token stop, RandomSource& random) {
  // Clamped here as well as inside humanTravel, so the presses land on the point where the travel
  // ended.
  at = clampToDisplays(platform, at);
  const MouseEventTypes types = mouseEventTypes(button);
  if (!humanTravel(platform, at, pid, MarkerKind::click, stop, random)) return false;
  // Settles for 45 to 95 ms between arriving and pressing.
  if (!pause(platform, randomPause(random, 45'000'000, 95'000'000), stop)) return false;
  for (int64_t k = 1; k <= std::max<int64_t>(clicks, 1); ++k) {
    // The first press is covered by the travel's click marker; repeats wait 85 to 130 ms and show
    // a press of their own.
    if (k > 1) {
      if (!pause(platform, randomPause(random, 85'000'000, 130'000'000), stop)) return false;
      showPress(at);
    }
    platform.input().postMouse(mouseEvent(MouseEventKind::down, types.button, at, k), pid);
    // Once pressed, the button is always released, stopped or not.
    pause(platform, randomPause(random, 55'000'000, 95'000'000), stop);
    platform.input().postMouse(mouseEvent(MouseEventKind::up, types.button, at, k), pid);
    if (stop.stop_requested()) return false;
  }
  return true;
}

bool performDrag(Platform& platform, std::vector<Point> path, std::string_view button, std::optional<pid_t> pid,
                 bool human, std::stop_token stop, RandomSource& random, DragReach* reach) {
  // Returns before reach is written, as does a stop before the press, so callers should initialise
  // it themselves.
  if (path.size() < 2) return true;
  for (Point& point : path) point = clampToDisplays(platform, point);
  const MouseEventTypes types = mouseEventTypes(button);
  const Point first = path.front();
  if (human) {
    if (!humanTravel(platform, first, pid, MarkerKind::move, stop, random)) return false;
  } else {
    if (stop.stop_requested()) return false;
    showMarker(first, MarkerKind::move);
    postMouseMove(platform, first, first, pid);
  }
  platform.input().postMouse(mouseEvent(MouseEventKind::down, types.button, first), pid);
  // From here last holds the latest posted position. Deltas are measured from it and the release
  // uses it, wherever the loop ends.
  Point last = first;
  size_t reached = 1;
  bool stopped = !pause(platform, kDragPressPause, stop);
  // Only a two-point drag is bent into a human curve. A longer path already describes a shape, so
  // its points are joined by straight, evenly spaced pieces.
  const bool curved = human && path.size() == 2;
  for (size_t i = 1; i < path.size() && !stopped; ++i) {
    const std::vector<Point> segment =
        curved ? HumanPath(last, path[i], 1, random).sampled(kTravelStep) : interpolate(last, path[i], kDragSpacing);
    for (const Point& point : segment) {
      if (stop.stop_requested()) {
        stopped = true;
        break;
      }
      MouseEvent dragged = mouseEvent(MouseEventKind::dragged, types.button, point);
      dragged.deltaX = wholeDelta(point.x - last.x);
      dragged.deltaY = wholeDelta(point.y - last.y);
      platform.input().postMouse(dragged, pid);
      last = point;
      if (human && !pause(platform, kHumanDragPause, stop)) {
        stopped = true;
        break;
      }
    }
    // Counts a path point only after its whole segment was completed. Stopped between the second
    // and third points, reach reports 2 points and a release position between them.
    if (!stopped) reached = i + 1;
    // Shows a marker at path indexes 1, 9, 17 and so on, so a dense path doesn't raise one for
    // each point.
    if (!stopped && (i - 1) % 8 == 0) showMarker(path[i], MarkerKind::move);
  }
  // Released wherever the drag got to, so no button is left held.
  platform.input().postMouse(mouseEvent(MouseEventKind::up, types.button, last), pid);
  showMarker(last, MarkerKind::click);
  if (reach) *reach = {reached, last};
  return !stopped;
}

bool scroll(Platform& platform, double dx, double dy, std::optional<Point> at, std::optional<pid_t> pid,
            std::stop_token stop) {
  // Non-finite amounts, infinity included, become 0 rather than the limit. This must come before
  // the clamp, which would let NaN through to the integer conversion below.
  dx = std::clamp(std::isfinite(dx) ? dx : 0.0, -kLongestScroll, kLongestScroll);
  dy = std::clamp(std::isfinite(dy) ? dy : 0.0, -kLongestScroll, kLongestScroll);
  if (at) at = clampToDisplays(platform, *at);
  // The larger axis sets the step count, so both axes finish together: dx -60 and dy 120 give 3
  // steps of -20 and 40. Zero amounts still post one event.
  const auto steps = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(std::max(std::abs(dx), std::abs(dy)) / kScrollStepPixels)));
  const double fx = dx / static_cast<double>(steps);
  const double fy = dy / static_cast<double>(steps);
  ScrollEvent event;
  event.dy = fy;
  event.dx = fx;
  event.wheel1 = static_cast<int32_t>(std::lround(fy));
  event.wheel2 = static_cast<int32_t>(std::lround(fx));
  event.continuous = true;
  event.location = at;
  for (int64_t step = 0; step < steps; ++step) {
    // Pauses only between events, so a single-step scroll has no delay.
    if (step > 0 && !pause(platform, kScrollStepPause, stop)) return false;
    if (stop.stop_requested()) return false;
    platform.input().postScroll(event, pid);
  }
  return true;
}

}  // namespace nurlo::PointerInput
