#include "confirmation/confirmation_ui_broker.h"

#include <optional>
#include <stop_token>

#include "platform/clock.h"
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
  {
    // A stop of the call wakes the wait as a time-out would.
    std::stop_callback cancelled(stop, [waiter] { waiter->wake.request_stop(); });
    clock.sleepForSeconds(timeoutSeconds, waiter->wake.get_token());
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
