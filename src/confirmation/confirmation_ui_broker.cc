#include "confirmation/confirmation_ui_broker.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <stop_token>

#include "confirmation/shared_confirmation_mailbox.h"
#include "platform/clock.h"
#include "security/emergency_stop.h"
#include "session/runtime_store.h"

namespace nurlo {

// One-shot: the first resume sets the choice and wakes the sleeper.
struct ConfirmationUIBroker::Waiter {
  Mutex mutex;
  std::optional<ConfirmationChoice> choice GUARDED_BY(mutex);
  std::stop_source wake;
};

ConfirmationUIBroker& ConfirmationUIBroker::shared() {
  static ConfirmationUIBroker* broker = new ConfirmationUIBroker();
  return *broker;
}

ConfirmationChoice ConfirmationUIBroker::wait(const ConfirmationRequest& request, double timeoutSeconds,
                                              Clock& clock, std::stop_token stop) {
  auto waiter = std::make_shared<Waiter>();
  {
    MutexLock guard(lock_);
    if (waiters_.contains(request.id)) return ConfirmationChoice::deny;
    waiters_[request.id] = waiter;
  }
  RuntimeStore::shared().notePendingConfirmation(request);
  bool stopped = false;
  {
    // A stop of the call wakes the wait as a time-out would.
    std::stop_callback cancelled(stop, [waiter] { waiter->wake.request_stop(); });
    // The emergency stop, tripped in any process, ends the wait as it ends
    // a worker's: looked for as often as a worker looks.
    const auto deadline = clock.now() + std::chrono::duration_cast<Clock::Duration>(
                                            std::chrono::duration<double>(std::max(timeoutSeconds, 0.0)));
    for (;;) {
      if (EmergencyStop::shared().isActive()) {
        stopped = true;
        break;
      }
      const auto now = clock.now();
      if (now >= deadline) break;
      const Clock::Duration pause = std::min<Clock::Duration>(SharedConfirmationMailbox::pollInterval, deadline - now);
      if (!clock.sleepFor(pause, waiter->wake.get_token())) break;
    }
  }
  bool timedOut = false;
  {
    // Only our own waiter is taken out: an answer may have taken it already,
    // and a new wait for the id may have parked since.
    MutexLock guard(lock_);
    if (auto found = waiters_.find(request.id); found != waiters_.end() && found->second == waiter) {
      waiters_.erase(found);
      timedOut = true;
    }
  }
  if (timedOut) RuntimeStore::shared().dropPendingConfirmation(request.id);
  MutexLock guard(waiter->mutex);
  // An allow that came as the stop did is not taken: the stop came first.
  if (stopped) return ConfirmationChoice::emergencyStop;
  return waiter->choice.value_or(ConfirmationChoice::expired);
}

void ConfirmationUIBroker::resume(const std::string& id, ConfirmationChoice choice) {
  std::shared_ptr<Waiter> waiter;
  {
    MutexLock guard(lock_);
    if (auto found = waiters_.find(id); found != waiters_.end()) {
      waiter = found->second;
      waiters_.erase(found);
    }
  }
  if (waiter) {
    {
      MutexLock guard(waiter->mutex);
      if (!waiter->choice) waiter->choice = choice;
    }
    waiter->wake.request_stop();
  }
  RuntimeStore::shared().dropPendingConfirmation(id);
}

}  // namespace nurlo
