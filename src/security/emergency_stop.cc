/*
 * Joins a flag in this process with a marker shared between processes, and cancels running calls
 * when the stop is tripped or the process exits. Calls enter a table through registerWork and
 * leave through finishWork; trip and stopAllForExit take the whole table at once. Exit has its own
 * state and leaves the stop flag alone.
 */
#include "security/emergency_stop.h"

#include <vector>

#include "session/runtime_store.h"
#include "support/warn.h"

namespace nurlo {

EmergencyStop& EmergencyStop::shared() {
  static EmergencyStop* stop = new EmergencyStop();  // never destroyed: tool threads may ask during exit
  return *stop;
}

bool EmergencyStop::isActive() {
  bool ownFlag = false;
  uint64_t tripSeen = 0;
  {
    MutexLock guard(lock_);
    // If the marker could not be written, its absence proves nothing, so the flag stands until the
    // reset in this process.
    if (active_ && !wroteMarker_) return true;
    ownFlag = active_;
    tripSeen = tripCount_;
  }
  const bool marker = SharedRuntimeControl::emergencyStopActive();
  if (marker || !ownFlag) return marker;
  // Our own trip's marker is gone: the application has reset the stop.
  {
    MutexLock guard(lock_);
    // A trip that came in meanwhile wrote a fresh marker; it stands.
    if (!active_ || tripCount_ != tripSeen) return active_;
    active_ = false;
    trippedAt_.reset();
  }
  warn("Emergency stop cleared.");
  RuntimeStore::shared().noteEmergencyStop(false);
  return false;
}

void EmergencyStop::trip(const std::string& reason) {
  // Written before the flag is set, so isActive can't take a marker still to be written for one
  // that was removed.
  const bool wrote = SharedRuntimeControl::setEmergencyStop(true);
  std::map<std::string, std::function<void()>> taken;
  {
    MutexLock guard(lock_);
    active_ = true;
    trippedAt_ = std::chrono::system_clock::now();
    wroteMarker_ = wrote;
    ++tripCount_;
    // Emptying the table under the lock lets the cancel functions run after it is released, so one
    // may call finishWork without deadlock.
    taken.swap(runningWork_);
  }
  for (auto& [id, cancel] : taken) {
    if (cancel) cancel();
  }
  warn("Emergency stop is ON (" + reason +
       "). New actions are blocked until you reset it in the menu bar or with the keyboard shortcut.");
  RuntimeStore::shared().noteEmergencyStop(true);
}

void EmergencyStop::resetFromUserInterface() {
  SharedRuntimeControl::setEmergencyStop(false);
  {
    MutexLock guard(lock_);
    active_ = false;
    trippedAt_.reset();
  }
  warn("Emergency stop cleared.");
  RuntimeStore::shared().noteEmergencyStop(false);
}

void EmergencyStop::registerWork(const std::string& id, std::function<void()> cancel) {
  {
    MutexLock guard(lock_);
    // Checked under the lock that stopAllForExit holds for its swap: a call is either in the table
    // it takes or sees the exit here.
    if (!exiting_) {
      runningWork_[id] = std::move(cancel);
      return;
    }
  }
  // Begun as the process ends: it stops where it starts.
  if (cancel) cancel();
}

void EmergencyStop::registerWork(const std::string& id, std::stop_source source) {
  // The copied source shares its stop state with the caller's, so the request reaches the tokens
  // already handed out.
  registerWork(id, [source]() mutable { source.request_stop(); });
}

void EmergencyStop::finishWork(const std::string& id) {
  MutexLock guard(lock_);
  runningWork_.erase(id);
}

void EmergencyStop::stopAllForExit(std::string why) {
  std::map<std::string, std::function<void()>> taken;
  {
    MutexLock guard(lock_);
    exiting_ = std::move(why);
    taken.swap(runningWork_);
  }
  for (auto& [id, cancel] : taken) {
    if (cancel) cancel();
  }
}

void EmergencyStop::beginExit(std::string why) {
  MutexLock guard(lock_);
  // Keeps the first reason, whereas stopAllForExit replaces it.
  if (!exiting_) exiting_ = std::move(why);
}

std::optional<std::string> EmergencyStop::stoppedForExit() const {
  MutexLock guard(lock_);
  return exiting_;
}

std::optional<std::chrono::system_clock::time_point> EmergencyStop::trippedAt() const {
  MutexLock guard(lock_);
  return trippedAt_;
}

}  // namespace nurlo
