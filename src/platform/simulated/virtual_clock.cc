#include "platform/simulated/virtual_clock.h"

#include <thread>

namespace nurlo {

// Starts well after the epoch so that "a while ago" never goes negative.
VirtualClock::VirtualClock() : start_(TimePoint{} + std::chrono::hours(24)) {}

Clock::TimePoint VirtualClock::now() { return start_ + Duration(elapsed_.load()); }

bool VirtualClock::sleepFor(Duration duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  advance(duration);
  // Other threads still get to run between the steps of a poll.
  std::this_thread::yield();
  return !stop.stop_requested();
}

void VirtualClock::advance(Duration duration) {
  if (duration.count() > 0) elapsed_.fetch_add(duration.count());
}

}  // namespace nurlo
