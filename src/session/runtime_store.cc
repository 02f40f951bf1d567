#include "session/runtime_store.h"

#include <algorithm>
#include <utility>

#include "support/main_queue.h"

namespace nurlo {
namespace {

Mutex sourceMutex;
std::function<std::vector<ConfirmationRequest>()> pendingSource GUARDED_BY(sourceMutex);

}  // namespace

RuntimeStore& RuntimeStore::shared() {
  static RuntimeStore* store = new RuntimeStore();
  return *store;
}

RuntimeStore::State RuntimeStore::state() const {
  MutexLock lock(mutex_);
  return state_;
}

bool RuntimeStore::paused() const {
  MutexLock lock(mutex_);
  return state_.paused;
}

RuntimeStore::Token RuntimeStore::subscribe(Observer observer) {
  MutexLock lock(mutex_);
  Token token = nextToken_++;
  observers_.emplace_back(token, std::move(observer));
  observed_.store(true);
  return token;
}

void RuntimeStore::unsubscribe(Token token) {
  MutexLock lock(mutex_);
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
  observed_.store(!observers_.empty());
}

void RuntimeStore::willChange() {
  std::vector<std::pair<Token, Observer>> observers;
  {
    MutexLock lock(mutex_);
    observers = observers_;
  }
  for (auto& [token, observer] : observers) observer();
}

// Runs on the main thread: signal, then change under the lock.
void RuntimeStore::apply(const std::function<void(State&)>& change) {
  willChange();
  MutexLock lock(mutex_);
  change(state_);
}

void RuntimeStore::noteEmergencyStop(bool active) {
  MainQueue::post([this, active] { apply([&](State& s) { s.emergencyStop = active; }); });
}

void RuntimeStore::notePaused(bool paused) {
  MainQueue::postAndWait([this, paused] { apply([&](State& s) { s.paused = paused; }); });
}

void RuntimeStore::noteCurrentAction(std::optional<std::string> tool, std::optional<std::string> app) {
  MutexLock lock(activityMutex_);
  activity_.action.emplace(std::move(tool), std::move(app));
  postActivity();
}

void RuntimeStore::postActivity() {
  if (activityPosted_) return;
  if (!observed_.load()) {
    // No one is told of the change, so it needs no main thread: waking it
    // for every tool call would cost the call a thread wake or more. Applied
    // under the activity lock, so concurrent calls' notes keep their order;
    // emptied in place, so the next call's note needs no new room.
    applyTaken(activity_);
    activity_.audit.clear();
    activity_.action.reset();
    return;
  }
  activityPosted_ = true;
  // Posted without the lock: tool calls noting activity meanwhile add to the
  // posted task and need not wait for the main queue.
  MutexUnlock unlocked(activityMutex_);
  MainQueue::post([this] { applyActivity(); });
}

void RuntimeStore::applyActivity() {
  Activity taken;
  {
    MutexLock lock(activityMutex_);
    taken = std::exchange(activity_, {});
    activityPosted_ = false;
  }
  applyTaken(taken);
}

void RuntimeStore::applyTaken(Activity& taken) {
  if (taken.audit.empty() && !taken.action) return;
  // The burst is one change: observers are told once, and the state is
  // locked once.
  apply([&](State& s) {
    for (auto& record : taken.audit) s.recentAudit.push_back(std::move(record));
    while (s.recentAudit.size() > recentAuditLimit) s.recentAudit.pop_front();
    if (taken.action) {
      s.currentTool = std::move(taken.action->first);
      s.currentApp = std::move(taken.action->second);
    }
  });
}

void RuntimeStore::noteServer(bool running, std::string transport) {
  MainQueue::post([this, running, transport = std::move(transport)] {
    apply([&](State& s) { s.serverRunning = running; });
    apply([&](State& s) { s.transport = transport; });
  });
}

void RuntimeStore::noteHTTPEndpoint(std::string endpoint, std::string noPath) {
  MainQueue::post([this, endpoint = std::move(endpoint), noPath = std::move(noPath)] {
    apply([&](State& s) {
      s.httpEndpoint = endpoint;
      s.httpNoPath = noPath;
    });
  });
}

void RuntimeStore::noteAudit(AuditRecord record) {
  MutexLock lock(activityMutex_);
  activity_.audit.push_back(std::move(record));
  postActivity();
}

void RuntimeStore::setPendingConfirmationsSource(std::function<std::vector<ConfirmationRequest>()> source) {
  MutexLock lock(sourceMutex);
  pendingSource = std::move(source);
}

void RuntimeStore::noteConfirmationsChanged() {
  std::vector<ConfirmationRequest> pending;
  {
    std::function<std::vector<ConfirmationRequest>()> source;
    {
      MutexLock lock(sourceMutex);
      source = pendingSource;
    }
    if (source) pending = source();
  }
  MainQueue::post([this, pending = std::move(pending)] {
    apply([&](State& s) { s.pendingConfirmations = pending; });
  });
}

void RuntimeStore::notePendingConfirmation(ConfirmationRequest request) {
  MainQueue::post([this, request = std::move(request)] {
    {
      MutexLock lock(mutex_);
      for (const auto& listed : state_.pendingConfirmations) {
        if (listed.id == request.id) return;
      }
    }
    apply([&](State& s) { s.pendingConfirmations.push_back(request); });
  });
}

void RuntimeStore::dropPendingConfirmation(std::string id) {
  MainQueue::post([this, id = std::move(id)] {
    apply([&](State& s) {
      std::erase_if(s.pendingConfirmations, [&](const ConfirmationRequest& r) { return r.id == id; });
    });
  });
}

void RuntimeStore::noteWorkflowsChanged() {
  MainQueue::post([this] { willChange(); });
}

void RuntimeStore::noteSessionsChanged() {
  MainQueue::post([this] { willChange(); });
}

}  // namespace nurlo
