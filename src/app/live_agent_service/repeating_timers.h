// Repeating timers whose ticks run on the main queue: the live dashboard
// service refreshes on them. The application's run on the platform clock
// (MainQueueTimers); tests step theirs by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace nurlo {

class RepeatingTimers {
 public:
  // A running timer; dropping it stops it, and no tick runs after that, not
  // even one already on its way to the main queue.
  class Timer {
   public:
    virtual ~Timer() = default;
  };

  virtual ~RepeatingTimers() = default;
  // The first tick comes one interval from now.
  virtual std::unique_ptr<Timer> start(std::chrono::milliseconds interval, std::function<void()> tick) = 0;
};

}  // namespace nurlo
