#include "support/allocator_trim.h"

#include <malloc.h>

#include <algorithm>
#include <optional>
#include <system_error>

namespace nurlo {

namespace {

// Long enough for the other calls of a burst to end and free what they hold.
constexpr std::chrono::milliseconds kSettle{100};
// A trim holds each arena's lock while it walks it: a client that keeps
// sending large messages must not make every small call wait for that.
constexpr std::chrono::milliseconds kSpacing{1000};

}  // namespace

AllocatorTrim& AllocatorTrim::shared() {
  static AllocatorTrim* trim = new AllocatorTrim(kSettle, kSpacing, [] { ::malloc_trim(0); });
  return *trim;
}

AllocatorTrim::AllocatorTrim(std::chrono::milliseconds settle, std::chrono::milliseconds spacing,
                             std::function<void()> giveBack)
    : settle_(settle), spacing_(spacing), giveBack_(std::move(giveBack)) {}

AllocatorTrim::~AllocatorTrim() {
  std::thread worker;
  {
    MutexLock lock(mutex_);
    stopping_ = true;
    worker = std::move(worker_);
  }
  changed_.notify_all();
  if (worker.joinable()) worker.join();
}

void AllocatorTrim::messageEnded(size_t bytes) {
  if (bytes < kLargeMessageBytes) return;
  {
    MutexLock lock(mutex_);
    if (stopping_) return;
    wanted_ = true;
    if (!worker_.joinable()) {
      try {
        worker_ = std::thread([this] { loop(); });
      } catch (const std::system_error&) {
        // No thread to spare now: the memory stays with the allocator until
        // a later large message finds one.
        return;
      }
    }
  }
  changed_.notify_all();
}

void AllocatorTrim::loop() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> last;
  MutexLock lock(mutex_);
  for (;;) {
    while (!stopping_ && !wanted_) changed_.wait(lock.forWait());
    Clock::time_point due = Clock::now() + settle_;
    if (last) due = std::max(due, *last + spacing_);
    while (!stopping_ && Clock::now() < due) changed_.wait_until(lock.forWait(), due);
    if (stopping_) return;
    // Wanted again only by a message that ends from here on: what the ones
    // before freed is given back now.
    wanted_ = false;
    lock.unlock();
    giveBack_();
    last = Clock::now();
    lock.lock();
  }
}

}  // namespace nurlo
