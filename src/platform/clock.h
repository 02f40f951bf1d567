// The clock every sleep, poll and deadline of the desktop layers goes
// through, so that tests can run them on virtual time.
#pragma once

#include <chrono>
#include <stop_token>

namespace nurlo {

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  // Blocks for the duration; returns false, early, when `stop` is requested.
  virtual bool sleepFor(Duration duration, std::stop_token stop = {}) = 0;

  bool sleepForSeconds(double seconds, std::stop_token stop = {}) {
    return sleepFor(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds > 0 ? seconds : 0)),
                    std::move(stop));
  }
  double secondsSince(TimePoint start) { return std::chrono::duration<double>(now() - start).count(); }
};

}  // namespace nurlo
