/*
 * Keeps observers behind a mutex and calls them from notices posted to the main queue.
 */
#include "kit/observer_list.h"

#include "support/main_queue.h"

namespace nurlo::kit {

ObserverList::ObserverList() : shared_(std::make_shared<Shared>()) {}

ObserverList::~ObserverList() {
  MutexLock lock(shared_->mutex);
  shared_->observers.clear();
}

ObserverList::Token ObserverList::subscribe(Observer observer) {
  MutexLock lock(shared_->mutex);
  Token token = shared_->next++;
  shared_->observers.emplace_back(token, std::move(observer));
  return token;
}

void ObserverList::unsubscribe(Token token) {
  MutexLock lock(shared_->mutex);
  std::erase_if(shared_->observers, [&](const auto& entry) { return entry.first == token; });
}

void ObserverList::notify() {
  // Capturing the shared state, not this, lets a queued notice outlive the list.
  MainQueue::post([shared = shared_] {
    std::vector<std::pair<Token, Observer>> current;
    {
      MutexLock lock(shared->mutex);
      current = shared->observers;
    }
    // Runs on a copy without the lock, so observers may subscribe or unsubscribe; such changes
    // take effect from the next notice.
    for (auto& [token, observer] : current) observer();
  });
}

}  // namespace nurlo::kit
