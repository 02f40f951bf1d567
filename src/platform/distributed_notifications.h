// Notifications posted by name and seen by every process of the user session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nurlo {

class DistributedNotifications {
 public:
  // Receives the notification's name and its object text (may be empty).
  using Observer = std::function<void(const std::string& name, const std::string& object)>;
  using Token = uint64_t;

  virtual ~DistributedNotifications() = default;
  virtual void post(const std::string& name, const std::string& object) = 0;
  virtual Token addObserver(const std::string& name, Observer observer) = 0;
  virtual void removeObserver(Token token) = 0;
};

}  // namespace nurlo
