/*
 * Passes each job to a worker pool it owns; the destructor sits here because WorkerPool is
 * complete only here.
 */
#include "app/live_agent_service/pool_background_queue.h"

#include "support/worker_pool.h"

namespace nurlo {

PoolBackgroundQueue::PoolBackgroundQueue(size_t threads) : pool_(std::make_unique<WorkerPool>(threads)) {}
PoolBackgroundQueue::~PoolBackgroundQueue() = default;

void PoolBackgroundQueue::post(std::function<void()> job) { pool_->post(std::move(job)); }

}  // namespace nurlo
