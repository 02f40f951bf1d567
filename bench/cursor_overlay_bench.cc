// How long the agent cursor's overlay takes to draw one frame on the
// simulated desktop, on virtual time so that only the drawing is measured:
// a frame has 1/60 s at most, and should take a small part of it. Measured
// while the cursor glides with a caption and while it breathes idle.
// Usage: cursor_overlay_bench [seconds of frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cursor/agent_cursor_overlay.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace {

using namespace nurlo;
using Stopwatch = std::chrono::steady_clock;

void measure(const char* label, SimulatedFrameClock& frames, double seconds) {
  const auto start = Stopwatch::now();
  frames.runUntil(frames.mediaTime() + seconds);
  const double spent = std::chrono::duration<double>(Stopwatch::now() - start).count();
  const double count = seconds * 60;
  std::printf("%-28s %7.0f frames  %8.3f s  %8.3f ms/frame (budget 16.7)\n", label, count, spent,
              spent / count * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 10;
  auto clock = std::make_shared<VirtualClock>();
  auto desktop = SimulatedDesktop::makeDefault(clock);
  AgentCursorOverlay overlay([&]() -> Platform& { return *desktop; });
  SimulatedFrameClock& frames = desktop->simulatedOverlay().simulatedFrameClock();

  Point at{200, 200};
  const double step = 0.7;
  overlay.setStatus("🔍 Looking for “Continue”");
  overlay.follow(HumanPath(at, at, 1), MarkerKind::move);
  frames.runUntil(frames.mediaTime() + 4);  // the caption fades, the trail goes
  measure("idle, breathing", frames, std::min(seconds, 7.0));  // before the idle hide

  const auto start = Stopwatch::now();
  for (double t = 0; t < seconds; t += step) {
    const Point next{at.x > 700 ? 200.0 : 1000.0, 400};
    overlay.setStatus("👆 Pressing “Continue”");
    overlay.follow(HumanPath(at, next, 1), MarkerKind::click);
    at = next;
    frames.runUntil(frames.mediaTime() + step);
  }
  const double spent = std::chrono::duration<double>(Stopwatch::now() - start).count();
  std::printf("%-28s %7.0f frames  %8.3f s  %8.3f ms/frame (budget 16.7)\n", "gliding with a caption",
              seconds * 60, spent, spent / (seconds * 60) * 1e3);
  return 0;
}
