// Runs work items one at a time, in the order they were posted, on a thread
// of its own started on first use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

#include "support/thread_annotations.h"

namespace nurlo {

class SerialQueue {
 public:
  SerialQueue() = default;
  ~SerialQueue();  // runs what is queued, then stops the thread
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void post(std::function<void()> work);

  // Returns once every item posted before the call has run.
  void waitUntilIdle();

 private:
  void loop();

  Mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_ GUARDED_BY(mutex_);
  bool running_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread worker_ GUARDED_BY(mutex_);
};

}  // namespace nurlo
