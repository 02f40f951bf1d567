// The application's side of a confirmation: the asking call parks here until
// the user answers in the application's window or the time-out passes.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "confirmation/confirmation_choice.h"
#include "confirmation/confirmation_request.h"
#include "support/thread_annotations.h"

namespace nurlo {

class Clock;

// Safe to use from any thread: asking calls wait on worker threads while the
// application's main thread resumes them. One lock guards the waiters; no
// one sleeps holding it.
class ConfirmationUIBroker {
 public:
  static ConfirmationUIBroker& shared();
  ConfirmationUIBroker() = default;  // the process uses shared(); tests make their own

  // Set once by the application's start-up; workers never set it.
  bool isActive() const { return active_.load(); }
  void activate() { active_.store(true); }
  // For tests that play both kinds of process in turn; the application never
  // goes back.
  void deactivate() { active_.store(false); }

  // Parks the caller until resume() for the request's id, or until the
  // time-out, which resumes it with "expired" and leaves no waiter behind, or
  // until the emergency stop is on, which does the same with "emergencyStop"
  // (looked for every 150 ms, as a worker looks). A second wait for an id
  // that already has one gets "deny" at once.
  ConfirmationChoice wait(const ConfirmationRequest& request, double timeoutSeconds, Clock& clock,
                          std::stop_token stop = {});

  // Resumes the waiter of the id, if any, and drops the id from the runtime
  // store's pending list in every case.
  void resume(const std::string& id, ConfirmationChoice choice);

 private:
  struct Waiter;

  std::atomic<bool> active_ = false;
  Mutex lock_;
  std::map<std::string, std::shared_ptr<Waiter>> waiters_ GUARDED_BY(lock_);
};

}  // namespace nurlo
