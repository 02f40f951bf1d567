// A run of activity entries that belong together on the timeline: the calls
// of one captured workflow candidate, or one client's calls in quick
// succession.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kit/activity_entry.h"

namespace nurlo::ui {

struct TimelineBurst {
  std::string id;  // the capture id, else the earliest entry's UUID text
  std::chrono::system_clock::time_point start;
  std::string client;
  std::optional<std::string> captureId;  // never empty
  std::vector<kit::ActivityEntry> entries;  // newest first

  // At least two entries that ended well and did more than look around.
  bool canBecomeFlow() const;

  // Newest burst first, from entries in any order. Entries sharing a
  // non-empty capture id join while nothing comes between them in time;
  // entries without one join the same client's previous call at most 90 s
  // earlier. An empty capture id always stands alone.
  static std::vector<TimelineBurst> group(const std::vector<kit::ActivityEntry>& entries);

  // The short time of the user's locale for a time today, "d MMM HH:mm"
  // otherwise, in the user's time zone.
  static std::string timeLabel(std::chrono::system_clock::time_point time);
  static std::string timeLabel(std::chrono::system_clock::time_point time, std::chrono::system_clock::time_point now);
};

}  // namespace nurlo::ui
