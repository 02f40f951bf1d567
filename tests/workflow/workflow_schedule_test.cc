// A stored schedule's interval and how it moves on after a run.
#include "workflow/workflow_schedule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/iso8601.h"

namespace nurlo {
namespace {

using Kind = kit::WorkflowScheduleKind;
using TimePoint = std::chrono::system_clock::time_point;

// Feeds hand-built schedules, with no store or scheduler behind them, to interval() and advanced()
// and compares the results with tables. Both turn on the same question: a schedule with no usable
// interval also gets no next time from advanced(), which then switches it off. The moment of the
// run is passed in, so no result depends on the real clock. The last test goes to the ends of the
// clock's range.
TimePoint at(const char* text) { return *Iso8601::parse(text); }

WorkflowSchedule schedule(Kind kind, std::optional<TimePoint> next = {}, std::optional<double> custom = {}) {
  return {kind, true, next, std::nullopt, custom};
}

TEST(WorkflowSchedule, Interval) {
  struct Case {
    WorkflowSchedule schedule;
    std::optional<double> seconds;
  };
  // NaN compares false with everything, so a plain "less than 60" check would let it through as an
  // interval.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {schedule(Kind::off), {}},
      {schedule(Kind::once), {}},
      {schedule(Kind::everyMinute), 60},
      {schedule(Kind::everyFiveMinutes), 300},
      {schedule(Kind::everyFifteenMinutes), 900},
      {schedule(Kind::hourly), 3600},
      {schedule(Kind::daily), 86400},
      {schedule(Kind::weekly), 604800},
      {schedule(Kind::custom, {}, 600), 600},
      {schedule(Kind::custom, {}, 60), 60},
      {schedule(Kind::custom, {}, 59.9), {}},  // only a hand-edited file holds less than a minute
      {schedule(Kind::custom), {}},
      {schedule(Kind::custom, {}, nan), {}},
      {schedule(Kind::hourly, {}, 30), 3600},  // the custom interval counts only for custom
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.schedule.interval(), c.seconds) << kit::toString(c.schedule.kind);
  }
}

TEST(WorkflowSchedule, AdvancedCatchesUpOnceOnTheOldGrid) {
  struct Case {
    const char* what;
    WorkflowSchedule before;
    const char* now;
    std::optional<const char*> next;
  };
  // The next time is the old one plus whole intervals, at least one, until it lies strictly after
  // now: 09:00 hourly at 12:20 gives 13:00, while 12:20 at 12:20 gives 13:20. Without an old time
  // the count starts from now. In the weekly case 52 weeks lead to 5 March 08:00, already past, so
  // one more makes it 12 March.
  const Case cases[] = {
      {"missed hours", schedule(Kind::hourly, at("2025-03-05T09:00:00Z")), "2025-03-05T12:20:00Z",
       "2025-03-05T13:00:00Z"},
      {"due exactly now", schedule(Kind::hourly, at("2025-03-05T12:20:00Z")), "2025-03-05T12:20:00Z",
       "2025-03-05T13:20:00Z"},
      {"not yet due", schedule(Kind::hourly, at("2025-03-05T14:00:00Z")), "2025-03-05T12:20:00Z",
       "2025-03-05T15:00:00Z"},
      {"no next time", schedule(Kind::everyFiveMinutes), "2025-03-05T12:20:00Z", "2025-03-05T12:25:00Z"},
      {"years behind", schedule(Kind::everyMinute, at("2015-03-05T12:20:30Z")), "2025-03-05T12:20:00Z",
       "2025-03-05T12:20:30Z"},
      {"weekly, a year behind", schedule(Kind::weekly, at("2024-03-06T08:00:00Z")), "2025-03-05T12:20:00Z",
       "2025-03-12T08:00:00Z"},
      {"once is used up", schedule(Kind::once, at("2025-03-05T12:00:00Z")), "2025-03-05T12:20:00Z", {}},
      {"custom below a minute", schedule(Kind::custom, at("2025-03-05T12:00:00Z"), 30), "2025-03-05T12:20:00Z", {}},
      {"off", schedule(Kind::off, at("2025-03-05T12:00:00Z")), "2025-03-05T12:20:00Z", {}},
  };
  for (const Case& c : cases) {
    WorkflowSchedule after = c.before.advanced(at(c.now));
    // The run is recorded even when the schedule ends with it.
    EXPECT_EQ(after.lastRunAt, at(c.now)) << c.what;
    EXPECT_EQ(after.kind, c.before.kind) << c.what;
    EXPECT_EQ(after.customInterval, c.before.customInterval) << c.what;
    if (c.next) {
      EXPECT_TRUE(after.isEnabled) << c.what;
      EXPECT_EQ(after.nextRunAt, at(*c.next)) << c.what;
    } else {
      EXPECT_FALSE(after.isEnabled) << c.what;
      EXPECT_EQ(after.nextRunAt, std::nullopt) << c.what;
    }
  }
}

TEST(WorkflowSchedule, AdvancedSaturatesInsteadOfOverflowing) {
  const TimePoint now = at("2025-03-05T12:20:00Z");
  // 1e300 seconds fits no time_point, and converting such a double to an integer is undefined, so
  // the sum has to be capped beforehand.
  WorkflowSchedule huge = schedule(Kind::custom, now, 1e300);
  EXPECT_EQ(huge.advanced(now).nextRunAt, TimePoint::max());
  // Even now minus TimePoint::min() overflows the clock's signed count, so the missed intervals
  // can't be counted by plain subtraction.
  WorkflowSchedule ancient = schedule(Kind::everyMinute, TimePoint::min());
  auto next = ancient.advanced(now).nextRunAt;
  ASSERT_TRUE(next);
  // Where the grid falls depends on the clock's tick, so only the range is checked: after now, by
  // at most one interval.
  EXPECT_GT(*next, now);
  EXPECT_LE(*next - now, std::chrono::minutes(1));
}

}  // namespace
}  // namespace nurlo
