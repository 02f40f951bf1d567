// The worker pool runs every job, never more at once than its bound, and
// keeps serving after a job throws.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/worker_pool.h"

namespace nurlo {
namespace {

TEST(WorkerPool, RunsEveryJobWithinItsBound) {
  std::atomic<int> running{0}, mostAtOnce{0}, finished{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 24; ++i) {
      pool.post([&] {
        const int now = ++running;
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        --running;
        ++finished;
      });
    }
  }  // the destructor runs what is queued
  EXPECT_EQ(finished, 24);
  EXPECT_LE(mostAtOnce, 3);
  EXPECT_GE(mostAtOnce, 2);  // the jobs did overlap: more than one thread took them
}

TEST(WorkerPool, AJobThatThrowsCostsOnlyThatJob) {
  std::atomic<int> finished{0};
  {
    WorkerPool pool(1);
    pool.post([] { throw std::runtime_error("boom"); });
    pool.post([] { throw 42; });
    pool.post([&] { ++finished; });
  }
  EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace nurlo
