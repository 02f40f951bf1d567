// Background jobs on a few threads of their own, so a client relaunch that
// waits for minutes holds up neither the main thread nor the tool calls.
#pragma once

#include <cstddef>
#include <memory>

#include "app/live_agent_service/background_queue.h"

namespace nurlo {

class WorkerPool;

class PoolBackgroundQueue final : public BackgroundQueue {
 public:
  explicit PoolBackgroundQueue(size_t threads = 2);
  ~PoolBackgroundQueue() override;  // runs what is queued, then joins

  void post(std::function<void()> job) override;

 private:
  std::unique_ptr<WorkerPool> pool_;
};

}  // namespace nurlo
