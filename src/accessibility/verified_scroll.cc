/*
 * Scrolls at a point in up to two stages and reports which one took effect. With a pid, the scroll
 * goes to that process first, and a changed window ends the call with the real cursor left alone.
 * Without a pid, or when the window stayed the same, the real cursor is borrowed through
 * FocusCustody, unless that refuses. The same windowChanged check then supplies the verdict for
 * the second stage.
 */
#include "accessibility/verified_scroll.h"

#include <cmath>

#include <fmt/format.h>

#include "input/focus_custody.h"
#include "input/pointer_input.h"
#include "security/stopped_call_text.h"

namespace nurlo {
namespace {

constexpr double kActivationSettle = 0.060;
constexpr double kWarpSettle = 0.020;

// Truncation makes 12.9 into "12" and -3.7 into "-3". NaN and infinity become "0", and the clamp
// stays just inside the int64_t range, because converting a double outside that range is undefined
// behaviour.
std::string whole(double value) {
  if (!std::isfinite(value)) return "0";
  return std::to_string(static_cast<int64_t>(std::clamp(std::trunc(value), -9.2e18, 9.2e18)));
}

}  // namespace

std::string pointText(Point point) { return fmt::format("({}, {})", whole(point.x), whole(point.y)); }

ScrollOutcome performVerifiedScroll(Platform& platform, double dx, double dy, Point at, std::optional<pid_t> pid,
                                    const std::optional<AXElement>& window,
                                    const std::optional<ScrollVerification>& verification, std::stop_token stop) {
  // Clamped before the text is built, so the messages name the point that is really used.
  at = PointerInput::clampToDisplays(platform, at);
  const std::string where = pointText(at);
  if (pid) {
    PointerInput::scroll(platform, dx, dy, at, pid, stop);
    // With nothing to check against, the call ends here: going on to the real cursor could scroll
    // a second time.
    if (!verification) {
      return {"posted directly to pid " + std::to_string(*pid) + " at " + where +
                  ". The effect could not be verified (no containing window) — confirm with diff_window. Real cursor "
                  "was not moved.",
              false};
    }
    if (verification->windowChanged()) {
      return {"posted directly to pid " + std::to_string(*pid) + " at " + where +
                  ", and VERIFIED it: the window's accessibility tree changed. Real cursor was not moved.",
              false};
    }
  }

  const std::string posted =
      pid ? "A scroll posted to pid " + std::to_string(*pid) + " at " + where + " changed nothing. " : "";
  // A refusal still reports the posted scroll, so the caller learns that the first stage ran and
  // changed nothing.
  if (auto refusal = FocusCustody::refusal("move the real cursor onto that point to hit-test a wheel gesture")) {
    return {"fallback_used: false — " + posted + *refusal, false, ToolOutcome::refused};
  }
  auto borrowed = FocusCustody::borrowingRealInput(
      platform,
      [&] {
        Accessibility& ax = platform.accessibility();
        // The real wheel gesture lands on whatever lies under the cursor, so the window is raised
        // and its application activated before the pointer moves.
        if (window) {
          (void)ax.performAction(*window, "AXRaise");
          (void)ax.setAttributeValue(*window, "AXMain", AXValue(true));
          if (auto owner = ax.processId(*window)) {
            platform.workspace().activate(*owner);
            platform.clock().sleepForSeconds(kActivationSettle, stop);
          }
        }
        platform.input().warpPointer(at);
        platform.clock().sleepForSeconds(kWarpSettle, stop);
        PointerInput::scroll(platform, dx, dy, at, std::nullopt, stop);
      },
      stop);
  const std::string body =
      pid ? "a scroll posted to pid " + std::to_string(*pid) + " at " + where +
                " changed nothing, so the real cursor was briefly repositioned there, a HID wheel gesture was posted, "
                "and the cursor was put back"
          : "the real cursor was briefly repositioned to " + where +
                " to hit-test the scroll and restored immediately after";
  std::string verdict;
  ToolOutcome outcome = ToolOutcome::succeeded;
  if (verification && !verification->windowChanged()) outcome = ToolOutcome::failed;
  if (verification) {
    verdict = outcome == ToolOutcome::succeeded
                  ? ". VERIFIED: the window's accessibility tree changed."
                  : ", and the window's accessibility tree is still unchanged. Likely causes: the point is not over a "
                    "scrollable region, the control under it eats wheel events, or the scroller's effect is invisible "
                    "to Accessibility (a canvas).";
  } else {
    verdict = ". The effect was NOT verified, so confirm with diff_window.";
  }
  // When the borrowed action did not run, the text in body would claim a cursor move that did not
  // happen, so this answer replaces it.
  if (!borrowed.ran) {
    return {stoppedCallText("The emergency stop ended the scroll before the real cursor was borrowed.",
                            "The scroll was cancelled before the real cursor was borrowed."),
            false, ToolOutcome::failed};
  }
  return {"fallback_used: true — " + body + borrowed.note + verdict, true, outcome};

}

}  // namespace nurlo
