// What one disk cleanup scan found: the rows with something to reclaim, in
// catalogue order, and the free space at the time.
#pragma once

#include <cstdint>
#include <vector>

#include "capabilities/cleanup_category.h"
#include "platform/clock.h"

namespace nurlo {

struct CleanupPlan {
  std::vector<CleanupCategory> categories;  // each with bytes above 0
  int64_t freeBytes = 0;                    // of the home folder's volume
  Clock::TimePoint scannedAt{};

  bool operator==(const CleanupPlan&) const = default;
};

}  // namespace nurlo
