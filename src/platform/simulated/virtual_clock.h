// Virtual time: a sleep advances the clock at once instead of blocking, so
// polls, time-outs and deadlines run through in a test without waiting.
#pragma once

#include <atomic>

#include "platform/clock.h"

namespace nurlo {

class VirtualClock final : public Clock {
 public:
  VirtualClock();
  TimePoint now() override;
  bool sleepFor(Duration duration, std::stop_token stop = {}) override;
  void advance(Duration duration);

 private:
  std::atomic<Duration::rep> elapsed_{0};
  TimePoint start_;
};

}  // namespace nurlo
