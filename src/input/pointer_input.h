// Synthetic pointer gestures: move, click, drag and scroll, each either plain
// (posted at once) or human-like (travelling a HumanPath in 8 ms steps, with
// a person's pauses between press and release). `pid` absent posts to the
// whole session, moving the real pointer; present, to that process only,
// leaving the user's pointer alone. Every point is first brought onto the
// displays, and every step looks at `stop`: a stopped gesture ends at once,
// never leaving a button held. The gestures answer false when stopped.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "cursor/agent_cursor.h"
#include "input/random_source.h"
#include "platform/platform.h"

namespace nurlo::PointerInput {

// The button a name selects ("right", "middle", anything else the left one)
// and the event-system numbers of its events.
struct MouseEventTypes {
  int down = 1;
  int up = 2;
  int dragged = 6;
  int mouseButton = 0;
  MouseButton button = MouseButton::left;
  bool operator==(const MouseEventTypes&) const = default;
};
MouseEventTypes mouseEventTypes(std::string_view name);

// Whether gestures follow a human path unless a call turns it off: false only
// when QORVEL_HUMAN, lower-cased, is a word for off ("0", "false", "off",
// "no"); any other value, or none, leaves it on. Read once.
bool humanMotionEnabled();
bool humanMotionFrom(const char* variable);

// The nearest point on any display (the point itself when none is known).
Point clampToDisplays(Platform& platform, Point point);

// Evenly spaced points after `from`, up to and including `to`.
std::vector<Point> interpolate(Point from, Point to, double spacing);

// One mouse-moved event at `to`, with whole-point deltas from `from`.
void postMouseMove(Platform& platform, Point to, Point from, std::optional<pid_t> pid);

// Travels a human path to the point from the agent's pointer (posting to a
// process) or the real one, keeping the agent cursor on the same target.
bool humanTravel(Platform& platform, Point to, std::optional<pid_t> pid, MarkerKind kind, std::stop_token stop,
                 RandomSource& random = RandomSource::system());

bool moveMouse(Platform& platform, Point to, std::optional<pid_t> pid, bool human, std::stop_token stop,
               RandomSource& random = RandomSource::system());

// `clicks` presses and releases (at least one), click state 1, 2, ... and no pause.
bool click(Platform& platform, Point at, std::string_view button, int64_t clicks, std::optional<pid_t> pid,
           std::stop_token stop);

// Travels there, then presses with a person's timing.
bool humanClick(Platform& platform, Point at, std::string_view button, int64_t clicks, std::optional<pid_t> pid,
                std::stop_token stop, RandomSource& random = RandomSource::system());

// How far a drag got: the points of its path it reached (the first once the
// button went down), and where the button was released.
struct DragReach {
  size_t points = 0;
  Point releasedAt;
};

// Press at the first point, dragged events through every later one, release
// at the last. Fewer than two points post nothing. Stopped, it releases the
// button where it had got to, and `reach` says where that was.
bool performDrag(Platform& platform, std::vector<Point> path, std::string_view button, std::optional<pid_t> pid,
                 bool human, std::stop_token stop, RandomSource& random = RandomSource::system(),
                 DragReach* reach = nullptr);

// Continuous pixel scroll-wheel events, at most 48 pixels a step, 8 ms apart.
// Positive dy scrolls up. Amounts beyond kLongestScroll are cut to it.
inline constexpr double kLongestScroll = 50'000;
bool scroll(Platform& platform, double dx, double dy, std::optional<Point> at, std::optional<pid_t> pid,
            std::stop_token stop);

}  // namespace nurlo::PointerInput
