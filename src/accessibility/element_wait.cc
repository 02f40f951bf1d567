/*
 * Repeats the element search until it matches, the time runs out or a stop is seen. Each round
 * resolves the root again, so a window that opens or takes focus during the wait can still be
 * found. A round searches first and checks for a stop and the time afterwards, which gives at
 * least one search whatever the timeout.
 */
#include "accessibility/element_wait.h"

#include <algorithm>

#include <fmt/format.h>

#include "accessibility/web_ax_enabler.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "security/emergency_stop.h"

namespace nurlo {
namespace {

constexpr double kShortestWait = 0.08;
constexpr double kPause = 0.08;
constexpr std::size_t kWaitLimit = 20;
constexpr double kWaitBudget = 1.2;

const std::string kCancelled = "Waiting was cancelled.";

std::vector<AXElementInfo> attempt(const ElementWait& wait) {
  auto root = resolveSearchRoot(wait.windowId);
  // No window to search yet counts as no match, so the wait goes on instead of failing.
  if (!root) return {};
  if (auto pid = platform().accessibility().processId(*root)) WebAXEnabler::shared().enable(*pid);
  return collectMatches(*root, wait.query, true, kWaitLimit, kWaitBudget);
}

// Two sources end the wait: the caller's own token and the process-wide emergency stop.
bool cancelled(const std::stop_token& stop) { return stop.stop_requested() || EmergencyStop::shared().isActive(); }

}  // namespace

ToolText waitForElement(const ElementWait& wait, std::stop_token stop) {
  Clock& clock = platform().clock();
  const Clock::TimePoint start = clock.now();
  // A zero or negative timeout is raised to 0.08 s, which normally leaves room for a second search
  // after the 0.08 s pause. The time-out message still quotes the timeout as requested.
  const double limit = std::max(wait.timeoutSeconds, kShortestWait);
  while (true) {
    auto matches = attempt(wait);
    if (!matches.empty()) {
      const Rect& frame = matches.front().frame;
      if (frame.size.width > 0 && frame.size.height > 0)
        showMarker({frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}, MarkerKind::move);
      std::string text = fmt::format("Found after {:.1f}s:", clock.secondsSince(start));
      for (std::size_t i = 0; i < matches.size() && i < kWaitLimit; ++i)
        text.append("\n").append(describeElement(matches[i]));
      return text;
    }
    // Checked after the matches, so an element found in the same round as a stop is still
    // reported.
    if (cancelled(stop)) return ToolText::failed(kCancelled);
    if (clock.secondsSince(start) >= limit) {
      const auto& q = wait.query;
      return ToolText::failed(
          fmt::format("Timed out after {:.1f}s waiting for element (role={}, title={}, identifier={}).",
                      wait.timeoutSeconds, q.role.value_or("any"), q.title.value_or("any"),
                      q.identifier.value_or("any")));
    }
    // A stop during the pause ends the wait at once rather than after one more search.
    if (!clock.sleepForSeconds(kPause, stop)) return ToolText::failed(kCancelled);

  }
}

}  // namespace nurlo
