// Hands the allocator's free pages back to the kernel a moment after a large
// message has been let go, on a thread of its own, so no caller waits for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <thread>

#include "support/thread_annotations.h"

namespace nurlo {

class AllocatorTrim {
 public:
  // A message this long or longer is large: its text, and the value read
  // from it, take megabytes that the allocator keeps once freed, spread over
  // the arenas of the threads that touched them.
  static constexpr size_t kLargeMessageBytes = 1024 * 1024;

  // The process's own, which gives back with malloc_trim. Never destroyed:
  // a call may end while the process exits.
  static AllocatorTrim& shared();

  // Gives back `settle` after a large message ends, so that the others of a
  // burst have ended meanwhile, and then no sooner than `spacing` after the
  // previous give-back: a flood of large messages costs one trim per spacing,
  // and the last message of a burst is always followed by one.
  AllocatorTrim(std::chrono::milliseconds settle, std::chrono::milliseconds spacing, std::function<void()> giveBack);
  ~AllocatorTrim();  // stops the thread; a give-back not yet begun is dropped
  AllocatorTrim(const AllocatorTrim&) = delete;
  AllocatorTrim& operator=(const AllocatorTrim&) = delete;

  // A message of `bytes` has ended, what it held freed or about to be. A
  // small one costs a comparison, so calls of every size may report.
  void messageEnded(size_t bytes) EXCLUDES(mutex_);

 private:
  void loop() EXCLUDES(mutex_);

  const std::chrono::milliseconds settle_;
  const std::chrono::milliseconds spacing_;
  const std::function<void()> giveBack_;
  Mutex mutex_;
  std::condition_variable changed_;
  bool wanted_ GUARDED_BY(mutex_) = false;
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread worker_ GUARDED_BY(mutex_);
};

}  // namespace nurlo
