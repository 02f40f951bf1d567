// The emergency stop: this process's flag and its table of running tool
// calls, joined with the marker file that every process honours. Once
// tripped, new actions are refused and running calls are asked to cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

#include "security/shared_runtime_control.h"
#include "support/thread_annotations.h"

namespace nurlo {

// Safe to use from any thread: one lock guards the flag and the table, and
// cancel functions and the marker file are called with it released.
class EmergencyStop {
 public:
  static EmergencyStop& shared();

  EmergencyStop() = default;  // the process uses shared(); tests make their own
  EmergencyStop(const EmergencyStop&) = delete;
  EmergencyStop& operator=(const EmergencyStop&) = delete;

  // Whether new actions must be refused: this process's flag, else the marker.
  // A flag this process set by its own trip is dropped once the marker that
  // trip wrote is gone, that is once the application has reset the stop.
  bool isActive();

  // Writes the marker, sets the flag, asks every registered call to cancel,
  // and says so on stderr. Tripping again repeats all of it.
  void trip(const std::string& reason);

  // The application's reset: removes the marker and clears the flag.
  void resetFromUserInterface();

  // One entry per running tool call; a trip calls each cancel function once
  // and empties the table. The cancel function must not wait for the call.
  void registerWork(const std::string& id, std::function<void()> cancel);
  // The usual form: the tool call's operation watches the source's token.
  void registerWork(const std::string& id, std::stop_source source);
  void finishWork(const std::string& id);

  std::optional<std::chrono::system_clock::time_point> trippedAt() const;

  // The process is ending on a stop signal: every registered call is asked
  // to cancel, as a trip would, and so is each registered from now on. No
  // marker and no flag: other processes and new questions go on as before.
  // `why` says why, for the words of the calls stopped so ("nurlo received
  // SIGTERM, …"); a call not yet begun is not begun at all.
  void stopAllForExit(std::string why);
  // The first of that: from now on no call begins, and one that registers is
  // stopped as it does, while the calls at work go on until stopAllForExit.
  void beginExit(std::string why);
  // Why, once the process is ending so.
  std::optional<std::string> stoppedForExit() const;

 private:
  mutable Mutex lock_;
  bool active_ GUARDED_BY(lock_) = false;
  std::optional<std::chrono::system_clock::time_point> trippedAt_ GUARDED_BY(lock_);
  std::map<std::string, std::function<void()>> runningWork_ GUARDED_BY(lock_);
  // Whether the last trip of this process managed to write the marker; only
  // then does the marker's disappearance mean the stop was reset.
  bool wroteMarker_ GUARDED_BY(lock_) = false;
  uint64_t tripCount_ GUARDED_BY(lock_) = 0;
  std::optional<std::string> exiting_ GUARDED_BY(lock_);
};

}  // namespace nurlo
