// Stands by while a reading thread answers a call itself, and starts another
// reader once that call outlasts a moment. Waking a second thread for every
// call costs a thread wake on the call's own path (much of a cheap call's time
// on a paravirtualised host); with the standby, a call that ends quickly costs
// no wake at all, and a long one holds later messages up for a moment at most.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo::mcp {

class ReaderStandby {
 public:
  // How long a call may keep its reader before another starts reading: a
  // message that arrives meanwhile waits at most about twice this.
  static constexpr std::chrono::microseconds kMoment{500};

  // The process's standby; its thread starts at the first call it watches
  // and sleeps once calls have stopped coming for a while.
  static ReaderStandby& shared();

  ReaderStandby() = default;
  ~ReaderStandby();  // stops and joins the thread
  ReaderStandby(const ReaderStandby&) = delete;
  ReaderStandby& operator=(const ReaderStandby&) = delete;

  // The calls one reading loop runs itself, one at a time.
  class Turn {
   public:
    // The reader is about to run a call on its own thread; what it returns
    // goes to end(). Zero when no standby thread can watch the call: the
    // caller must hand reading on first.
    uint64_t begin();
    // The call begun with `ticket` is over. True when reading is still the
    // caller's; false when the standby has started another reader meanwhile
    // (which may have begun calls of its own since).
    bool end(uint64_t ticket);

   private:
    friend class ReaderStandby;
    Turn(ReaderStandby& standby, std::function<void()> handOn) : standby_(standby), handOn_(std::move(handOn)) {}

    ReaderStandby& standby_;
    const std::function<void()> handOn_;
    // Calls begun, shifted left once, with the low bit set while one runs.
    // The reader alone begins; ending and handing on race through one
    // compare-and-swap, so exactly one of them wins.
    std::atomic<uint64_t> word_{0};
    uint64_t seenAtLastTick_ = 0;  // the standby thread's own
  };

  // A turn for one reading loop. `handOn` starts another reader; it runs on
  // the standby's thread, once per call that outlasts the moment.
  std::shared_ptr<Turn> enroll(std::function<void()> handOn);

 private:
  bool ensureStarted();
  void wakeIfAsleep();
  void run();
  bool anyRunning() EXCLUDES(mutex_);

  // Readers enroll on their own threads; the standby thread walks the list.
  Mutex mutex_;
  std::vector<std::weak_ptr<Turn>> turns_ GUARDED_BY(mutex_);
  std::once_flag startOnce_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> asleep_{false};
  std::atomic<uint32_t> wakes_{0};
};

}  // namespace nurlo::mcp
