/*
 * Steps through a constant table, setting the caption, then the marker, then sleeping on the
 * platform clock. The screen is measured once before the first step, so the whole tour keeps one
 * centre. The answer is a fixed text that does not depend on how the steps went.
 */
#include "tools/branches/cursor_demo.h"

#include <array>

#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "tools/text_result.h"

namespace nurlo::CursorDemo {
namespace {

struct Stop {
  Point offset;  // from the screen's centre
  MarkerKind kind;
  const char* caption;
  double pause;  // seconds
};

// kPlayed mentions two click ripples, which are the two click entries here, so a change to the
// table needs a matching change there.
constexpr std::array<Stop, 5> kTour{{
    {{-320, -180}, MarkerKind::move, "👀 Looking at the screen", 0.9},
    {{300, -60}, MarkerKind::move, "🔍 Looking for “Continue”", 0.95},
    {{340, -20}, MarkerKind::click, "👆 Pressing “Continue”", 1.1},
    {{-120, 200}, MarkerKind::move, "✏️ Filling in “Search”", 0.9},
    {{0, 120}, MarkerKind::click, "⌨️ Pressing ⌘S", 1.4},
}};

constexpr const char* kPlayed =
    "Agent cursor demo played around the screen center: long bowed glides with overshoot-and-settle, short direct "
    "hops, motion trail, two click ripples, and the status label changing per step. Nothing was posted to any app and "
    "the real cursor never moved. The cursor keeps a slow idle pulse while visible and fades out ~12s after the last "
    "action.";

}  // namespace

mcp::CallToolResult play(const ToolArguments& /*arguments*/, std::stop_token stop) {
  Platform& desktop = platform();
  // The first screen's size; its origin is not added.
  Size screen{1440, 900};
  if (const auto displays = desktop.displays().activeDisplays(); !displays.empty())
    screen = displays.front().frame.size;
  // With no display listed the fallback size gives the centre (720, 450), and the first stop lands
  // at (400, 270).
  const Point centre{screen.width * 0.5, screen.height * 0.5};
  for (const Stop& step : kTour) {
    setStatus(std::string(step.caption));
    showMarker({centre.x + step.offset.x, centre.y + step.offset.y}, step.kind);
    desktop.clock().sleepForSeconds(step.pause, stop);
  }
  return TextResult::ok(kPlayed);
}

}  // namespace nurlo::CursorDemo
