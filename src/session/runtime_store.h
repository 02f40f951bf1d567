// The live state of this process that the application shows and a few
// components consult. While anyone observes it, fields change on the main
// thread only and observers are told there, before each change.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audit/audit_record.h"
#include "confirmation/confirmation_request.h"
#include "support/thread_annotations.h"

namespace nurlo {

class RuntimeStore {
 public:
  struct State {
    bool emergencyStop = false;
    bool paused = false;
    std::optional<std::string> currentTool;
    std::optional<std::string> currentApp;
    bool serverRunning = false;
    std::string transport = "stdio";
    std::string httpEndpoint;
    // Why the listener serves no path, when its endpoint names none.
    std::string httpNoPath;
    // Oldest first. A deque, as every tool call adds one and drops the oldest.
    std::deque<AuditRecord> recentAudit;
    std::vector<ConfirmationRequest> pendingConfirmations;
  };

  using Observer = std::function<void()>;
  using Token = uint64_t;

  static RuntimeStore& shared();

  // A copy of every field, safe from any thread.
  State state() const;
  bool paused() const;

  // The will-change signal: called on the main thread before each change.
  Token subscribe(Observer observer);
  void unsubscribe(Token token);

  void noteEmergencyStop(bool active);
  void notePaused(bool paused);  // applied before it returns
  void noteCurrentAction(std::optional<std::string> tool, std::optional<std::string> app);
  void noteServer(bool running, std::string transport);
  void noteHTTPEndpoint(std::string endpoint, std::string noPath = {});
  void noteAudit(AuditRecord record);
  // Takes over the confirmation service's table of pending requests.
  void noteConfirmationsChanged();
  void notePendingConfirmation(ConfirmationRequest request);
  void dropPendingConfirmation(std::string id);
  void noteWorkflowsChanged();
  void noteSessionsChanged();

  // Where noteConfirmationsChanged() copies the pending requests from; the
  // confirmation service installs it.
  static void setPendingConfirmationsSource(std::function<std::vector<ConfirmationRequest>()> source);

  static constexpr size_t recentAuditLimit = 50;

 private:
  RuntimeStore() = default;
  void willChange() EXCLUDES(mutex_);
  void apply(const std::function<void(State&)>& change) EXCLUDES(mutex_);

  // What tool calls noted and the main thread has not applied yet: calls
  // note their action and audit record several times each, and one queued
  // task applies however many arrived before it ran.
  struct Activity {
    std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> action;
    std::vector<AuditRecord> audit;
  };
  // Posts the task unless one is queued already; with no observer, applies
  // the activity at once instead. The lock is let go while it posts and
  // held again when it returns.
  void postActivity() REQUIRES(activityMutex_);
  void applyActivity() EXCLUDES(activityMutex_);
  void applyTaken(Activity& taken) EXCLUDES(mutex_);

  mutable Mutex mutex_;
  State state_ GUARDED_BY(mutex_);
  std::vector<std::pair<Token, Observer>> observers_ GUARDED_BY(mutex_);
  Token nextToken_ GUARDED_BY(mutex_) = 1;
  // Whether observers_ has any: read without the lock by tool calls.
  std::atomic<bool> observed_{false};

  // Taken before mutex_ when both are held.
  Mutex activityMutex_;
  Activity activity_ GUARDED_BY(activityMutex_);
  bool activityPosted_ GUARDED_BY(activityMutex_) = false;
};

}  // namespace nurlo
