// Repeating timers on the platform clock: a thread per timer sleeps one
// interval at a time and posts each tick to the main queue.
#pragma once

#include "app/live_agent_service/repeating_timers.h"

namespace nurlo {

class Clock;

class MainQueueTimers final : public RepeatingTimers {
 public:
  // The clock must outlive every timer started here.
  explicit MainQueueTimers(Clock& clock) : clock_(clock) {}

  std::unique_ptr<Timer> start(std::chrono::milliseconds interval, std::function<void()> tick) override;

 private:
  Clock& clock_;
};

}  // namespace nurlo
