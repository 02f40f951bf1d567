#include "app/live_agent_service/main_queue_timers.h"

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "support/main_queue.h"

namespace nurlo {
namespace {

// Shared by the sleeping thread and the ticks it posted, so a tick still in
// the queue when the timer stops finds it stopped.
struct TickState {
  std::function<void()> tick;
  std::atomic<bool> stopped = false;
};

class ClockTimer final : public RepeatingTimers::Timer {
 public:
  ClockTimer(Clock& clock, std::chrono::milliseconds interval, std::function<void()> tick)
      : state_(std::make_shared<TickState>()) {
    state_->tick = std::move(tick);
    thread_ = std::jthread([&clock, interval, state = state_](std::stop_token stop) {
      while (clock.sleepFor(interval, stop)) {
        MainQueue::post([state] {
          if (!state->stopped) state->tick();
        });
      }
    });
  }
  ~ClockTimer() override {
    state_->stopped = true;
    thread_.request_stop();
  }

 private:
  std::shared_ptr<TickState> state_;
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<RepeatingTimers::Timer> MainQueueTimers::start(std::chrono::milliseconds interval,
                                                               std::function<void()> tick) {
  return std::make_unique<ClockTimer>(clock_, interval, std::move(tick));
}

}  // namespace nurlo
