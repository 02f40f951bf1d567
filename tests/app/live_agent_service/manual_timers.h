// Repeating timers a test steps by hand: each started timer is kept, with
// whether its handle still runs it, so a test can also fire the tick of a
// timer whose owner is gone.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "app/live_agent_service/repeating_timers.h"

namespace nurlo::testing {

class ManualTimers final : public RepeatingTimers {
 public:
  struct Entry {
    std::chrono::milliseconds interval;
    std::function<void()> tick;
    bool running = true;
  };

  std::vector<std::shared_ptr<Entry>> started;

  std::unique_ptr<Timer> start(std::chrono::milliseconds interval, std::function<void()> tick) override {
    auto entry = std::make_shared<Entry>(Entry{interval, std::move(tick)});
    started.push_back(entry);
    return std::make_unique<Handle>(entry);
  }

  // One tick of every running timer of that interval.
  void tick(std::chrono::milliseconds interval) {
    const auto timers = started;
    for (const auto& entry : timers) {
      if (!entry->running || entry->interval != interval) continue;
      auto tick = entry->tick;  // the tick may stop its own timer
      tick();
    }
  }
  size_t running(std::chrono::milliseconds interval) const {
    return std::ranges::count_if(started, [&](const auto& entry) { return entry->running && entry->interval == interval; });
  }
  size_t startedWith(std::chrono::milliseconds interval) const {
    return std::ranges::count_if(started, [&](const auto& entry) { return entry->interval == interval; });
  }

 private:
  struct Handle final : Timer {
    explicit Handle(std::shared_ptr<Entry> entry) : entry(std::move(entry)) {}
    ~Handle() override { entry->running = false; }
    std::shared_ptr<Entry> entry;
  };
};

}  // namespace nurlo::testing
