// Observers of a value that changes on the main thread: subscribe returns a
// token, and every notice reaches the observers later, on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "support/thread_annotations.h"

namespace nurlo::kit {

class ObserverList {
 public:
  using Observer = std::function<void()>;
  using Token = uint64_t;

  ObserverList();
  ~ObserverList();  // notices still queued then find no observers
  ObserverList(const ObserverList&) = delete;
  ObserverList& operator=(const ObserverList&) = delete;

  Token subscribe(Observer observer);
  void unsubscribe(Token token);

  // Posts one notice to the main queue; it calls the observers subscribed
  // when it runs.
  void notify();

 private:
  // Subscribers come and go on any thread; queued notices hold it too.
  struct Shared {
    Mutex mutex;
    std::vector<std::pair<Token, Observer>> observers GUARDED_BY(mutex);
    Token next GUARDED_BY(mutex) = 1;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace nurlo::kit
