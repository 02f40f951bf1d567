// How fast the input layer works on the simulated desktop, on virtual time so
// that only the work itself is measured: events posted per second for plain
// clicks, typed text and straight drags, and the time to build and sample the
// human path of one two-point drag.
// Usage: input_bench [repetitions]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "input/human_path.h"
#include "input/keyboard_input.h"
#include "input/pointer_input.h"
#include "platform/simulated/simulated_desktop.h"
#include "platform/simulated/virtual_clock.h"

namespace {

using namespace nurlo;
using Stopwatch = std::chrono::steady_clock;

double secondsSince(Stopwatch::time_point start) {
  return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

template <typename Body>
void measureEvents(const char* label, SimulatedDesktop& desktop, int repetitions, Body body) {
  desktop.clearPostedEvents();
  size_t events = 0;
  const auto start = Stopwatch::now();
  for (int i = 0; i < repetitions; ++i) {
    body();
    events += desktop.postedEvents().size();
    desktop.clearPostedEvents();
  }
  const double seconds = secondsSince(start);
  std::printf("%-34s %9zu events  %8.3f s  %12.0f events/s\n", label, events, seconds,
              static_cast<double>(events) / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  auto clock = std::make_shared<VirtualClock>();
  auto desktop = SimulatedDesktop::makeDefault(clock);

  measureEvents("plain triple clicks", *desktop, repetitions,
                [&] { PointerInput::click(*desktop, {700, 500}, "left", 3, 410, {}); });
  const std::string text(200, 'x');
  measureEvents("typing 200 characters", *desktop, repetitions,
                [&] { KeyboardInput::typeText(*desktop, text, 410, 0, {}); });
  measureEvents("straight drag across the display", *desktop, repetitions, [&] {
    PointerInput::performDrag(*desktop, {{0, 0}, {1439, 899}}, "left", 410, false, {});
  });
  measureEvents("human two-point drag", *desktop, repetitions, [&] {
    PointerInput::performDrag(*desktop, {{100, 100}, {1200, 800}}, "left", 410, true, {});
  });

  const int paths = repetitions * 100;
  size_t samples = 0;
  const auto start = Stopwatch::now();
  for (int i = 0; i < paths; ++i) {
    HumanPath path({100, 100}, {1200.0 + i % 7, 800}, 1);
    samples += path.sampled(0.008).size();
  }
  const double seconds = secondsSince(start);
  std::printf("%-34s %9d paths   %8.3f s  %12.2f us/path (%zu samples each)\n", "human path per drag", paths, seconds,
              seconds / paths * 1e6, samples / static_cast<size_t>(paths));
  return 0;
}
