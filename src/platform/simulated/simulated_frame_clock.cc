/*
 * Keeps pending tasks in a map sorted by due time, with two ways out of it. On a real clock the
 * first after() starts a thread, and pace() sleeps there until the earliest task is due, then
 * posts it. On a virtual clock no thread starts, and runUntil() takes the tasks on its caller's
 * thread. Both take from the map under lock_.
 */
#include "platform/simulated/simulated_frame_clock.h"

#include <chrono>

#include "platform/simulated/virtual_clock.h"
#include "support/main_queue.h"

namespace nurlo {

SimulatedFrameClock::SimulatedFrameClock(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), virtual_(dynamic_cast<VirtualClock*>(clock_.get())) {}

// Joins with lock_ released, because pace() needs it to see stopping_ and return. Tasks still
// waiting are dropped without running.
SimulatedFrameClock::~SimulatedFrameClock() {
  {
    MutexLock guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (pacer_.joinable()) pacer_.join();
}

double SimulatedFrameClock::mediaTime() {
  return std::chrono::duration<double>(clock_->now().time_since_epoch()).count();
}

FrameClock::Token SimulatedFrameClock::after(double seconds, Task task) {
  const double due = mediaTime() + (seconds > 0 ? seconds : 0);
  Token token = 0;
  {
    MutexLock guard(lock_);
    token = nextToken_++;
    tasks_.emplace(std::pair{due, token}, std::move(task));
    // The pacing thread is only needed once something animates.
    if (!virtual_ && !pacer_.joinable()) pacer_ = std::thread([this] { pace(); });
  }
  // The new task may be due before the one the thread is sleeping for, so the thread has to look
  // again.
  wake_.notify_all();
  return token;
}

// Scans the whole map because its key starts with the due time. A token whose task was already
// taken matches nothing.
void SimulatedFrameClock::cancel(Token token) {
  MutexLock guard(lock_);
  for (auto it = tasks_.begin(); it != tasks_.end(); ++it) {
    if (it->first.second == token) {
      tasks_.erase(it);
      return;
    }
  }
}

size_t SimulatedFrameClock::pending() {
  MutexLock guard(lock_);
  return tasks_.size();
}

void SimulatedFrameClock::runUntil(double target) {
  if (!virtual_) return;
  // Looks up the earliest task afresh each round, so one added by a running task counts too: a
  // task that re-arms itself every 0.25 seconds from 0 runs four times for a target of 1.
  for (;;) {
    Task task;
    {
      MutexLock guard(lock_);
      if (tasks_.empty() || tasks_.begin()->first.first > target) break;
      const double due = tasks_.begin()->first.first;
      task = std::move(tasks_.begin()->second);
      tasks_.erase(tasks_.begin());
      const double now = mediaTime();
      if (due > now) virtual_->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(due - now)));
    }
    // Run unlocked: a task schedules the next frame.
    task();
  }
  const double now = mediaTime();
  if (target > now) virtual_->advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(target - now)));
}

void SimulatedFrameClock::pace() {
  MutexLock guard(lock_);
  while (!stopping_) {
    if (tasks_.empty()) {
      wake_.wait(guard.forWait());
      continue;
    }
    const double wait = tasks_.begin()->first.first - mediaTime();
    if (wait > 0) {
      wake_.wait_for(guard.forWait(), std::chrono::duration<double>(wait));
      // Waking proves nothing by itself: the task may have been cancelled or overtaken by an
      // earlier one, so the loop starts over.
      continue;
    }
    Task task = std::move(tasks_.begin()->second);
    tasks_.erase(tasks_.begin());
    MainQueue::post(std::move(task));
  }
}

}  // namespace nurlo
