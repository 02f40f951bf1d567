// The simulated desktop's frame clock. Media time is the desktop's clock. On
// the real clock a pacing thread hands each task to the main queue when it is
// due; on virtual time nothing runs by itself: a test steps the frames with
// runUntil, which moves the virtual clock from one due task to the next.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "support/thread_annotations.h"

namespace nurlo {

class VirtualClock;

class SimulatedFrameClock final : public FrameClock {
 public:
  explicit SimulatedFrameClock(std::shared_ptr<Clock> clock);
  ~SimulatedFrameClock() override;

  double mediaTime() override;
  Token after(double seconds, Task task) override;
  void cancel(Token token) override;

  // On virtual time: runs every task due up to `mediaTime` on the calling
  // thread, in order of due time, with the clock set to each one's time,
  // then leaves the clock at `mediaTime`. Does nothing on the real clock.
  void runUntil(double mediaTime);
  // Tasks waiting to run.
  size_t pending();

 private:
  void pace();

  std::shared_ptr<Clock> clock_;
  VirtualClock* virtual_ = nullptr;
  // Tasks are scheduled from any thread; the pacing thread takes them.
  Mutex lock_;
  std::condition_variable wake_;
  // Keyed by due time, then token, so equal times keep their order.
  std::map<std::pair<double, Token>, Task> tasks_ GUARDED_BY(lock_);
  Token nextToken_ GUARDED_BY(lock_) = 1;
  bool stopping_ GUARDED_BY(lock_) = false;
  std::thread pacer_ GUARDED_BY(lock_);
};

}  // namespace nurlo
