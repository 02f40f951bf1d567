// The time source of the dashboard's animations and delayed checks. Widgets
// take one, so tests step time instead of waiting.
#pragma once

#include <cstdint>
#include <functional>

namespace nurlo::ui {

class AnimationClock {
 public:
  using Callback = std::function<void()>;
  using Handle = uint64_t;

  virtual ~AnimationClock() = default;
  // Seconds on a monotonic scale.
  virtual double now() const = 0;
  // Runs `callback` on the main thread once `delay` seconds have passed.
  virtual Handle schedule(double delay, Callback callback) = 0;
  // A handle that already ran or was cancelled is ignored.
  virtual void cancel(Handle handle) = 0;
};

}  // namespace nurlo::ui
