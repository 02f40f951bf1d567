// A background queue that holds its jobs until the test runs them, so a
// test can act while client work is still "running".
#pragma once

#include <deque>
#include <functional>

#include "app/live_agent_service/background_queue.h"

namespace nurlo::testing {

class HeldBackgroundQueue final : public BackgroundQueue {
 public:
  void post(std::function<void()> job) override { jobs.push_back(std::move(job)); }
  // Runs every held job, on this thread, in posting order.
  void runAll() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  std::deque<std::function<void()>> jobs;
};

}  // namespace nurlo::testing
