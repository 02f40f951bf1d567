// The real clock: sleeps really sleep.
#pragma once

#include "platform/clock.h"

namespace nurlo {

class SystemClock final : public Clock {
 public:
  TimePoint now() override;
  bool sleepFor(Duration duration, std::stop_token stop = {}) override;
};

}  // namespace nurlo
