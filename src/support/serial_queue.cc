/*
 * Passes posted items through one mutex-guarded deque to a single worker thread, with one
 * condition variable announcing new work, completion and stopping alike.
 */
#include "support/serial_queue.h"

namespace nurlo {

SerialQueue::~SerialQueue() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void SerialQueue::post(std::function<void()> work) {
  {
    MutexLock lock(mutex_);
    queue_.push_back(std::move(work));
    // Started under the lock, so concurrent first posts start one thread.
    if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
  }
  changed_.notify_all();
}

void SerialQueue::waitUntilIdle() {
  MutexLock lock(mutex_);
  while (!queue_.empty() || running_) changed_.wait(lock.forWait());
}

void SerialQueue::loop() {
  MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && queue_.empty()) changed_.wait(lock.forWait());
    if (queue_.empty()) return;  // stopping, and everything has run
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    running_ = true;
    // Unlocked so that work may itself post; running_ stays true meanwhile, so waitUntilIdle does
    // not take an emptied queue for an idle one.
    lock.unlock();
    try {
      work();
    } catch (...) {
      // A failed item must not take the queue down with it.
    }
    lock.lock();
    running_ = false;
    changed_.notify_all();
  }
}

}  // namespace nurlo
