// Observers of a value that changes on the main thread: subscribe returns a
// token, and every notice reaches the observers later, on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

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
  struct Shared {
    std::mutex mutex;
    std::vector<std::pair<Token, Observer>> observers;
    Token next = 1;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace nurlo::kit
