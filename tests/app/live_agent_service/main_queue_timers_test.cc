// The application's timers: ticks on the main queue, one interval apart on
// the clock, and none once the timer is dropped, not even a queued one.
#include <gtest/gtest.h>

#include <thread>

#include "app/live_agent_service/main_queue_timers.h"
#include "platform/system_clock.h"
#include "support/main_queue.h"

namespace nurlo {
namespace {

TEST(MainQueueTimers, TicksOnTheMainQueueUntilDropped) {
  // The thread that first reaches the queue runs it: this one, before the
  // timer's thread can post a tick.
  MainQueue::drain();
  SystemClock clock;
  MainQueueTimers timers(clock);
  int ticks = 0;
  bool onMainThread = true;
  auto timer = timers.start(std::chrono::milliseconds(10), [&] {
    ++ticks;
    onMainThread = onMainThread && MainQueue::isMainThread();
  });
  for (int i = 0; i < 500 && ticks < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    MainQueue::drain();
  }
  EXPECT_GE(ticks, 3);
  EXPECT_TRUE(onMainThread);

  // Ticks already posted when the timer goes find it stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  timer.reset();
  const int stopped = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  MainQueue::drain();
  EXPECT_EQ(ticks, stopped);
}

}  // namespace
}  // namespace nurlo
