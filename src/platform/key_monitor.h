// A feed of key-down events seen anywhere in the session, for watchers such
// as the emergency-stop chord.
#pragma once

#include <cstdint>
#include <functional>

namespace nurlo {

struct KeyDown {
  uint16_t keyCode = 0;
  uint64_t modifierFlags = 0;
};

class KeyMonitor {
 public:
  using Observer = std::function<void(const KeyDown&)>;
  using Token = uint64_t;

  virtual ~KeyMonitor() = default;
  // Observers are called on the thread that saw the key, outside any lock.
  virtual Token addKeyDownObserver(Observer observer) = 0;
  virtual void removeKeyDownObserver(Token token) = 0;
};

}  // namespace nurlo
