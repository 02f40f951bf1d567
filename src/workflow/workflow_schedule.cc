#include "workflow/workflow_schedule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace nurlo {
namespace {

constexpr double kShortestCustomInterval = 60;

using TimePoint = std::chrono::system_clock::time_point;
using Ticks = TimePoint::rep;

constexpr Ticks kLatest = std::numeric_limits<Ticks>::max();

// At least one tick; a period beyond the clock's range saturates.
Ticks intervalTicks(double seconds) {
  const double ticks = seconds * static_cast<double>(TimePoint::period::den) / TimePoint::period::num;
  if (!(ticks < static_cast<double>(kLatest))) return kLatest;
  return std::max<Ticks>(1, std::llround(ticks));
}

// A hand-edited date or period far out saturates instead of overflowing.
Ticks plus(Ticks time, Ticks step) {
  Ticks sum = 0;
  return __builtin_add_overflow(time, step, &sum) ? kLatest : sum;
}

}  // namespace

std::optional<double> WorkflowSchedule::interval() const {
  if (kind != kit::WorkflowScheduleKind::custom) return kit::interval(kind);
  if (customInterval && std::isfinite(*customInterval) && *customInterval >= kShortestCustomInterval) {
    return customInterval;
  }
  return std::nullopt;
}

WorkflowSchedule WorkflowSchedule::advanced(TimePoint now) const {
  WorkflowSchedule next = *this;
  next.lastRunAt = now;
  auto period = interval();
  if (!period) {
    next.isEnabled = false;
    next.nextRunAt.reset();
    return next;
  }
  // The missed steps are counted, not walked one by one, so a next time
  // years in the past costs no more than one a minute ago.
  const Ticks step = intervalTicks(*period);
  const Ticks current = now.time_since_epoch().count();
  Ticks candidate = plus(nextRunAt.value_or(now).time_since_epoch().count(), step);
  if (candidate <= current) {
    // The first grid point strictly after now.
    const auto gap = static_cast<uint64_t>(current) - static_cast<uint64_t>(candidate);
    candidate = plus(current, step - static_cast<Ticks>(gap % static_cast<uint64_t>(step)));
  }
  next.nextRunAt = TimePoint(TimePoint::duration(candidate));
  return next;
}

}  // namespace nurlo
