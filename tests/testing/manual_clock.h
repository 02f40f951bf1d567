// A clock for tests of polling waits: sleeping advances time at once, and a
// hook may act at each sleep, as another process would meanwhile.
#pragma once

#include <functional>
#include <vector>

#include "platform/clock.h"

namespace nurlo::testing {

class ManualClock final : public Clock {
 public:
  TimePoint now() override { return now_; }
  bool sleepFor(Duration duration, std::stop_token stop = {}) override {
    if (stop.stop_requested()) return false;
    sleeps.push_back(duration);
    now_ += duration;
    if (onSleep) onSleep(sleeps.size());
    return !stop.stop_requested();
  }
  Duration elapsed() const { return now_ - TimePoint{}; }

  std::vector<Duration> sleeps;
  std::function<void(size_t sleepCount)> onSleep;

 private:
  TimePoint now_{};
};

}  // namespace nurlo::testing
