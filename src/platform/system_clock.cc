#include "platform/system_clock.h"

#include <condition_variable>
#include <mutex>

namespace nurlo {

Clock::TimePoint SystemClock::now() { return std::chrono::steady_clock::now(); }

bool SystemClock::sleepFor(Duration duration, std::stop_token stop) {
  if (stop.stop_requested()) return false;
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  const auto deadline = now() + duration;
  // Waits on a private condition only the stop request can signal.
  return !wake.wait_until(lock, stop, deadline, [] { return false; });
}

}  // namespace nurlo
