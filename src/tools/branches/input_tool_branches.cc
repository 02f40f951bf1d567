/*
 * Drives pointer and keyboard for the input tools. Each branch checks its arguments and resolves
 * the target application first, so a refusal comes before any event is posted; pointer positions
 * are then clamped to the displays, and texts about the element under a point are gathered before
 * the input can change it. A target pid sends the events to that process, and its absence means
 * the real cursor or the global keyboard focus. A stop part way becomes a failure that tells how
 * far the input got.
 */
#include "tools/branches/input_tool_branches.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "accessibility/ax_attributes.h"
#include "accessibility/hit_test.h"
#include "accessibility/keyboard_target.h"
#include "accessibility/verified_scroll.h"
#include "accessibility/window_snapshot.h"
#include "cursor/agent_cursor.h"
#include "cursor/caption_text.h"
#include "input/keyboard_input.h"
#include "input/pointer_input.h"
#include "platform/platform.h"
#include "security/stopped_call_text.h"
#include "support/graphemes.h"
#include "support/number_text.h"
#include "support/worker_pool.h"
#include "system/app_resolution.h"
#include "tools/text_result.h"

namespace nurlo::InputToolBranches {
namespace {

constexpr double kTypeCharDelay = 0.0012;
// Seconds between the typed text and the Return that submits it.
constexpr double kSubmitPause = 0.120;

// The application an input is posted to: none without `app` (or with an
// empty one); an error text when no running application matches.
struct AppTarget {
  std::optional<pid_t> pid;
  std::optional<std::string> error;
};

// Callers must look at error before pid: an unmatched application also leaves pid empty, and an
// empty pid alone would send the input to the real cursor.
AppTarget appTarget(const ToolArguments& arguments) {
  auto app = arguments.text("app");
  if (!app || app->empty()) return {};
  auto running = resolveApp(*app);
  if (!running) return {std::nullopt, "No running application matching \"" + *app + "\"."};
  return {running->pid, std::nullopt};
}

// The keyboard tools accept an element, a window or an application as target; all three are handed
// over and the resolver settles which one counts.
KeyboardTarget keyboardTarget(const ToolArguments& arguments) {
  return resolveKeyboardTarget(arguments.wholeNumber("elementId"), arguments.wholeNumber("windowId"),
                               arguments.text("app"));
}

// Coordinates of a drag's description: whole numbers, fractions dropped.
std::string whole(double value) { return std::to_string(static_cast<int64_t>(std::trunc(value))); }

// A point of (10.9, -3.7) reads "(10, -3)", since the fraction is dropped towards zero.
std::string pointClause(Point point) { return fmt::format("({}, {})", whole(point.x), whole(point.y)); }

// otherwise is the ending for input that went through the real cursor.
std::string cursorClause(std::optional<pid_t> pid, const std::string& otherwise) {
  if (pid) return "posted directly to pid " + std::to_string(*pid) + ". Real cursor was not moved.";
  return otherwise;
}

// Shared by both ways through scroll, with and without an application, so a stop reads the same in
// either.
std::string scrollStopped() {
  return stoppedCallText("The emergency stop ended the scroll before it finished.",
                         "The scroll was cancelled before it finished.");
}

// The argument can only switch human motion off: when the setting is disabled, asking for it has
// no effect.
bool humanFor(const ToolArguments& arguments) {
  return PointerInput::humanMotionEnabled() && arguments.boolean("human", true);
}

}  // namespace

mcp::CallToolResult click(const ToolArguments& arguments, std::stop_token stop) {
  auto x = arguments.number("x");
  auto y = arguments.number("y");
  if (!x || !y) return TextResult::fail("x and y are required numbers");
  const std::string button = arguments.text("button").value_or("left");
  // Too many clicks are cut to kMostClicks and not refused; the report names the count after the
  // cut.
  const int64_t count = std::min(arguments.wholeNumber("clicks").value_or(1), kMostClicks);
  AppTarget target = appTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);

  Platform& desktop = platform();
  // Clamped before anything uses it, so the description, the click and the report all speak of the
  // same point, which may differ from the x and y asked for.
  const Point at = PointerInput::clampToDisplays(desktop, {*x, *y});
  // Described before anything is posted: the click may change what is there.
  const std::string description = describeElementAt(at);
  // The label is looked up at this moment for the same reason as the description: after the click
  // another element may lie there.
  setStatus(statusPhrase(button == "right" ? "🖱️ Right-clicking" : "🖱️ Clicking", elementLabelAt(at)));
  const bool human = humanFor(arguments);
  // Both variants return false when the click was cut short, so one failure text serves them.
  const bool finished = human ? PointerInput::humanClick(desktop, at, button, count, target.pid, stop)
                              : PointerInput::click(desktop, at, button, count, target.pid, stop);
  if (!finished) {
    return TextResult::fail(stoppedCallText(
        "The emergency stop ended the click at " + pointClause(at) +
            " before it finished; no button was left held down.",
        "The click at " + pointClause(at) + " was cancelled before it finished; no button was left held down."));
  }
  return TextResult::ok("Clicked (" + NumberText::decimal(at.x) + ", " + NumberText::decimal(at.y) +
                        ") button=" + button + " clicks=" + std::to_string(count) + ", " +
                        cursorClause(target.pid, "with the real cursor.") +
                        (human ? " Approached on a human path (hover states along the way fired)." : "") +
                        " Element under the point: " + description +
                        ". If that is not what you intended to click, verify with diff_window or find_element before "
                        "continuing.");
}

mcp::CallToolResult move(const ToolArguments& arguments, std::stop_token stop) {
  auto x = arguments.number("x");
  auto y = arguments.number("y");
  if (!x || !y) return TextResult::fail("x and y are required numbers");
  AppTarget target = appTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);

  Platform& desktop = platform();
  const Point to = PointerInput::clampToDisplays(desktop, {*x, *y});
  const bool human = humanFor(arguments);
  // One function covers both kinds of motion, told apart by the human flag, where click has two.
  if (!PointerInput::moveMouse(desktop, to, target.pid, human, stop)) {
    return TextResult::fail(
        stoppedCallText("The emergency stop ended the move before it reached " + pointClause(to) + ".",
                        "The move was cancelled before it reached " + pointClause(to) + "."));
  }
  // Only without a target pid does the real cursor move, and the text must say which of the two
  // happened.
  const std::string where = target.pid ? "posted directly to pid " + std::to_string(*target.pid) +
                                             "; the real cursor did not move."
                                       : "moved the real cursor.";
  return TextResult::ok("Moved to (" + NumberText::decimal(to.x) + ", " + NumberText::decimal(to.y) + ") — " + where +
                        (human ? " Traced a curved, human-timed path, so hover states along the route fired." : ""));
}

mcp::CallToolResult drag(const ToolArguments& arguments, std::stop_token stop) {
  const std::string routeError =
      "Drag needs either from and to (each {x, y}), or a path of at least two {x, y} points.";
  std::vector<Point> route;
  // A path takes precedence over from and to. A path with one point is refused even if both ends
  // are given too, because the other form is read only when there is no path.
  if (auto path = arguments.pointList("path")) {
    if (path->size() < 2) return TextResult::fail(routeError);
    for (const ToolPoint& p : *path) route.push_back({p.x, p.y});
  } else {
    auto from = arguments.point("from");
    auto to = arguments.point("to");
    if (!from || !to) return TextResult::fail(routeError);
    route = {{from->x, from->y}, {to->x, to->y}};
  }
  AppTarget target = appTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);
  const std::string button = arguments.text("button").value_or("left");

  Platform& desktop = platform();
  // The whole route is clamped before the button goes down. Points are moved and never removed, so
  // the route keeps its length and the count in a failure text still matches what was asked.
  for (Point& point : route) point = PointerInput::clampToDisplays(desktop, point);
  setStatus(statusPhrase("✍️ Dragging", elementLabelAt(route.front())));
  PointerInput::DragReach reach;
  // reach is filled in by the drag and read only when it was cut short.
  if (!PointerInput::performDrag(desktop, route, button, target.pid, humanFor(arguments), stop,
                                 RandomSource::system(), &reach)) {
    // Zero points means the button never went down, so no release is mentioned. Stopped after 3
    // points of a route of 5, the text says "3 of 5 points along its path" and where the button
    // was let go.
    const std::string howFar =
        reach.points == 0
            ? " before the button went down; nothing was dragged."
            : " before it finished, " + std::to_string(reach.points) + " of " + std::to_string(route.size()) +
                  " points along its path; the button was released at " + pointClause(reach.releasedAt) +
                  ", where the drag had got to.";
    return TextResult::fail(stoppedCallText("The emergency stop ended the drag" + howFar,
                                            "The drag was cancelled" + howFar));
  }
  // Two points read as a straight drag whether they came from from and to or from a path of two.
  const std::string description =
      route.size() == 2 ? "straight from " + pointClause(route.front()) + " to " + pointClause(route.back())
                        : "through " + std::to_string(route.size()) + " points, " + pointClause(route.front()) +
                              " to " + pointClause(route.back());
  return TextResult::ok("Dragged " + description + " with the " + button + " button held, " +
                        cursorClause(target.pid, "with the real cursor, which needs the target window focused to "
                                                 "receive it.") +
                        " Verify the result with diff_window or Screenshot: a drag has no accessibility-level "
                        "confirmation.");
}

// Typing and the optional Return are one call: Return follows only when the whole text went out
// and the pause ran to its end, so a stop does not submit half a text.
mcp::CallToolResult type(const ToolArguments& arguments, std::stop_token stop) {
  auto text = arguments.text("text");
  if (!text) return TextResult::fail("text is required");
  KeyboardTarget target = keyboardTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);

  Platform& desktop = platform();
  // typed is a length in bytes, comparable with text->size(), while count is in characters as a
  // reader sees them. The test for completeness uses the bytes, the reports use the characters.
  const size_t typed = KeyboardInput::typeText(desktop, *text, target.pid, kTypeCharDelay, stop);
  const size_t count = Graphemes::count(*text);
  if (typed < text->size()) {
    // Keys go one code point at a time: a stop may fall inside a character
    // (an emoji joined of several), which then counts as not typed.
    const std::string sent = text->substr(0, typed);
    size_t whole = Graphemes::count(sent);
    // Take "a" followed by an emoji joined of three people, stopped after the first person. sent
    // then counts as 2 characters, but the first 2 characters of the full text are longer than
    // sent, so the second is broken and the report says 1 of 2 and part of the next one.
    const bool broken = whole > 0 && Graphemes::prefix(*text, whole).size() != sent.size();
    if (broken) --whole;
    const std::string howFar = "after " + std::to_string(whole) + " of " + std::to_string(count) + " characters" +
                               (broken ? " and part of the next one" : "") + "; the rest was not typed.";
    return TextResult::fail(
        stoppedCallText("The emergency stop ended typing " + howFar, "Typing was cancelled " + howFar));
  }
  std::string report = target.pid ? "Typed " + std::to_string(count) + " characters directly into pid " +
                                        std::to_string(*target.pid) + "."
                                  : "Typed " + std::to_string(count) + " characters at global keyboard focus.";
  if (arguments.boolean("submit", false)) {
    // The sleep returns false when it was stopped. The failure still opens with the report,
    // because the text itself was typed in full.
    if (!desktop.clock().sleepForSeconds(kSubmitPause, stop)) {
      return TextResult::fail(report + stoppedCallText(" The emergency stop came before Return was pressed.",
                                                       " The call was cancelled before Return was pressed."));
    }
    // Reported as pressed whatever became of it: the key itself is known.
    (void)KeyboardInput::pressShortcut(desktop, {"return"}, target.pid, 0, stop);
    report += " Then pressed Return.";
  }
  return TextResult::ok(report);
}

mcp::CallToolResult shortcut(const ToolArguments& arguments, std::stop_token stop) {
  auto keys = arguments.textList("keys");
  if (!keys) return TextResult::fail("keys is required, e.g. [\"cmd\",\"c\"]");
  KeyboardTarget target = keyboardTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);
  // A negative hold becomes 0 and a long one is cut to kLongestHold; everything below works with
  // the clamped value.
  const double hold = std::clamp(arguments.number("hold").value_or(0), 0.0, KeyboardInput::kLongestHold);

  // A hold past the moment is a wait, as Wait is: refused before any key
  // goes down when its client's waits, or the process's, have no place.
  std::optional<WorkerPool::Waiting> holding;
  // holding lives until the function returns, so it spans the whole key press. A shorter hold
  // leaves it empty and takes no place among the waits.
  if (std::chrono::duration<double>(hold) >= WorkerPool::Waiting::kMoment) {
    holding.emplace(WorkerPool::Waiting::Length::mayBeLong);
  }
  // The returned text is an error and comes first; a stop is found only by asking the token
  // afterwards.
  if (auto error = KeyboardInput::pressShortcut(platform(), *keys, target.pid, hold, stop)) {
    return TextResult::fail(*error);
  }
  std::string joined;
  // The keys "cmd" and "c" join to "cmd+c", in the order given.
  for (size_t i = 0; i < keys->size(); ++i) joined += (i > 0 ? "+" : "") + (*keys)[i];
  if (stop.stop_requested()) {
    return TextResult::fail(stoppedCallText(
        "The emergency stop cut " + joined + " short; every key that went down was released.",
        "The shortcut " + joined + " was cancelled before it finished; every key that went down was released."));
  }
  std::string text = target.pid ? "Pressed " + joined + " directly in pid " + std::to_string(*target.pid) + "."
                                : "Pressed " + joined + " at global keyboard focus.";
  // A plain press has a hold of 0 and gets no such sentence.
  if (hold > 0) text += " Held for " + NumberText::decimal(hold) + "s before release.";
  return TextResult::ok(text);
}

mcp::CallToolResult scroll(const ToolArguments& arguments, std::stop_token stop) {
  const double dx = std::clamp(arguments.number("dx").value_or(0), -PointerInput::kLongestScroll,
                               PointerInput::kLongestScroll);
  const double dy = std::clamp(arguments.number("dy").value_or(0), -PointerInput::kLongestScroll,
                               PointerInput::kLongestScroll);
  // Built from the clamped amounts, so the report names what was sent and not what was asked for.
  const std::string amounts = "Scrolled dx=" + NumberText::decimal(dx) + " dy=" + NumberText::decimal(dy);
  Platform& desktop = platform();

  auto app = arguments.text("app");
  // Without an application the scroll goes wherever the real cursor is: x and y are not read, and
  // the result is not verified.
  if (!app || app->empty()) {
    if (!PointerInput::scroll(desktop, dx, dy, std::nullopt, std::nullopt, stop)) {
      return TextResult::fail(scrollStopped());
    }
    return TextResult::ok(amounts + " at the real cursor's position");
  }
  // app is known to be non-empty here, so this gives either a pid or an error, never neither.
  AppTarget target = appTarget(arguments);
  if (target.error) return TextResult::fail(*target.error);
  auto x = arguments.number("x");
  auto y = arguments.number("y");
  if (!x || !y) return TextResult::fail("x and y are required when app is given (the app hit-tests the scroll at that point)");

  const Point at = PointerInput::clampToDisplays(desktop, {*x, *y});
  showMarker(at, MarkerKind::move);
  std::optional<AXElement> window;
  // There may be no element at the point, or no window around it. The scroll is still sent then,
  // but with no baseline stored and no verification.
  if (auto element = elementAt(at)) window = containingWindow(*element);
  // The baseline before the scroll, so diff_window afterwards shows what it did.
  std::optional<ScrollVerification> verification;
  if (window) {
    // The same snapshot serves twice: stored as the window's baseline, and kept for the wait that
    // looks for a change. Taken after the scroll it would already hold the new state, and neither
    // comparison would show anything.
    WindowSnapshot baseline = windowSnapshot(*window, kActionSnapshotLimit, kActionSnapshotBudget);
    WindowSnapshotStore::shared().setBaseline(*window, baseline);
    // The callback outlives this block, so it holds its own copies of the window, the snapshot and
    // the token; a reference to baseline would dangle by the time the scroll calls it.
    verification = ScrollVerification{*window, [window = *window, baseline, stop] { return awaitWindowChange(window, baseline, stop); }};
  }
  ScrollOutcome outcome = performVerifiedScroll(desktop, dx, dy, at, target.pid, window, verification, stop);
  // Asked before the outcome is used: after a stop, the message about the scroll's effect is
  // dropped in favour of the stopped text.
  if (stop.stop_requested()) return TextResult::fail(scrollStopped());
  // The outcome is passed along with the text, so a scroll that was sent but not confirmed keeps
  // the result the verification gave it.
  return TextResult::of({amounts + " at (" + NumberText::decimal(at.x) + ", " + NumberText::decimal(at.y) + "); " +
                             outcome.message,
                         outcome.outcome});
}

}  // namespace nurlo::InputToolBranches
