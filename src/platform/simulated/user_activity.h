// The person at the simulated desktop: when they last typed, pressed a
// modifier, clicked or scrolled (per event type, for idle-time questions),
// and what the scene says they will do as desktop time passes (keys and
// clicks at given times, once or repeatedly). Not thread-safe: the desktop's
// lock guards it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/geometry.h"
#include "platform/input_events.h"

namespace nurlo {

// One thing the user does with their own hardware.
struct UserAction {
  double seconds = 0;  // when, on the desktop's time line
  enum class Kind { key, click, scroll } kind = Kind::key;
  uint16_t keyCode = 0;
  uint64_t flags = 0;
  Point at;        // click
  double dy = 0;   // scroll
};

class UserActivity {
 public:
  // Before the scene starts, the user has been away for an hour.
  UserActivity();

  // Reads the scene's "userIdle" (seconds since the last event of each type
  // when the scene starts) and "userInput" (scheduled actions). Throws on a
  // malformed entry.
  void load(const nlohmann::json& scene);

  double lastEvent(UserEventType type) const { return last_[static_cast<size_t>(type)]; }
  void noteEvent(UserEventType type, double seconds) { last_[static_cast<size_t>(type)] = seconds; }

  // The scheduled actions due by `now`, in time order; each is handed out once.
  std::vector<UserAction> takeDue(double now);

 private:
  struct Schedule {
    UserAction action;
    double every = 0;   // 0: once
    double until = 0;
  };
  std::array<double, 5> last_{};
  std::vector<Schedule> schedules_;
};

}  // namespace nurlo
