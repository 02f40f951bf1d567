// Schedule kinds, units and the two snapshots the dashboard shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "kit/workflow_run_snapshot.h"
#include "kit/workflow_run_trigger.h"
#include "kit/workflow_schedule_kind.h"
#include "kit/workflow_schedule_snapshot.h"
#include "kit/workflow_schedule_unit.h"

namespace nurlo::kit {
namespace {

using Unit = WorkflowScheduleUnit;
using Kind = WorkflowScheduleKind;

// Covers how a schedule is put into words, when it counts as active, and which texts convert to
// its kinds, units and triggers. A length in seconds becomes a count and a unit through
// bestSchedulePeriod, and a custom schedule's label is built from that pair. The other kinds have
// fixed labels. The last test separates a run's identifier from its equality.
TEST(WorkflowScheduleUnit, BestPeriodTakesTheLargestUnitThatDividesEvenly) {
  struct Case {
    double seconds;
    int64_t count;
    Unit unit;
  };
  // Seconds are first rounded to whole minutes, halves upward and never below 1: 90 s is 1.5 and
  // gives 2, 150 s gives 3, 89 s gives 1, and -600 s gives 1. Then the largest unit without a
  // remainder wins: 907200 s is 10.5 days, so it reads as 252 hours, and 365 days stay days
  // because 7 doesn't divide them.
  const Case cases[] = {
      {7200, 2, Unit::hours},   {5400, 90, Unit::minutes},  {90, 2, Unit::minutes},      {150, 3, Unit::minutes},
      {30, 1, Unit::minutes},   {0, 1, Unit::minutes},      {604800, 1, Unit::weeks},    {1209600, 2, Unit::weeks},
      {259200, 3, Unit::days},  {907200, 252, Unit::hours}, {3660, 61, Unit::minutes},   {89, 1, Unit::minutes},
      {-600, 1, Unit::minutes}, {86400, 1, Unit::days},     {31536000, 365, Unit::days},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bestSchedulePeriod(c.seconds), (WorkflowSchedulePeriod{c.count, c.unit})) << c.seconds;
  }
}

TEST(WorkflowScheduleUnit, PeriodsNoCountCanHoldReadAsOneMinute) {
  // Converting a double that an int64_t can't hold is undefined in C++, so these must be caught
  // before the cast. 1e300 is finite, so a check for infinity and NaN alone would let it through.
  for (double seconds : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(), 1e300, -1e300}) {
    EXPECT_EQ(bestSchedulePeriod(seconds), (WorkflowSchedulePeriod{1, Unit::minutes})) << seconds;
  }
  WorkflowScheduleSnapshot custom{Kind::custom, true, {}, {}, std::numeric_limits<double>::infinity()};
  EXPECT_EQ(custom.label(), "Every 1 minute");
}

TEST(WorkflowScheduleUnit, LabelsAreSingularOnlyForOne) {
  EXPECT_EQ(label(Unit::weeks, 1), "week");
  EXPECT_EQ(label(Unit::weeks, 0), "weeks");
  EXPECT_EQ(label(Unit::weeks, 2), "weeks");
  // Only exactly 1 is singular; the sign isn't dropped first.
  EXPECT_EQ(label(Unit::minutes, -1), "minutes");
  EXPECT_EQ(label(Unit::hours, 1), "hour");
}

TEST(WorkflowScheduleSnapshot, Labels) {
  struct Case {
    WorkflowScheduleSnapshot snapshot;
    const char* label;
  };
  // The label ignores whether the schedule is enabled: the daily row is off and still reads "Every
  // day". A custom period keeps its count even at 1, so 3600 s reads "Every 1 hour" where the
  // hourly kind reads "Every hour". Without a period it falls back to "Custom".
  const Case cases[] = {
      {WorkflowScheduleSnapshot::off(), "Not scheduled"},
      {{Kind::daily, false, {}, {}, {}}, "Every day"},
      {{Kind::hourly, true, {}, {}, {}}, "Every hour"},
      {{Kind::custom, true, {}, {}, 3600}, "Every 1 hour"},
      {{Kind::custom, true, {}, {}, 7200}, "Every 2 hours"},
      {{Kind::custom, true, {}, {}, 86400}, "Every 1 day"},
      {{Kind::custom, true, {}, {}, {}}, "Custom"},
      {{Kind::weekly, true, {}, {}, 60}, "Every week"},  // only custom reads its own period
  };
  for (const Case& c : cases) EXPECT_EQ(c.snapshot.label(), c.label);
  EXPECT_EQ(label(Kind::custom), "Custom\u2026");
}

TEST(WorkflowScheduleSnapshot, ActiveNeedsEnabledKindAndNextRun) {
  // An hour after the clock's epoch is long past, yet it counts as a next run below: isActive asks
  // whether a time is set and doesn't compare it with now.
  const auto soon = std::chrono::system_clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE((WorkflowScheduleSnapshot{Kind::everyMinute, true, {}, {}, {}}.isActive()));
  EXPECT_TRUE((WorkflowScheduleSnapshot{Kind::everyMinute, true, soon, {}, {}}.isActive()));
  // The off kind wins even when the enabled flag and a next run are both set.
  EXPECT_FALSE((WorkflowScheduleSnapshot{Kind::off, true, soon, {}, {}}.isActive()));
  EXPECT_FALSE((WorkflowScheduleSnapshot{Kind::daily, false, soon, {}, {}}.isActive()));
  EXPECT_EQ(WorkflowScheduleSnapshot::off(), (WorkflowScheduleSnapshot{Kind::off, false, {}, {}, {}}));
}

TEST(WorkflowScheduleModels, RawTextsAreExact) {
  EXPECT_EQ(workflowScheduleKindFrom("hourly"), Kind::hourly);
  EXPECT_EQ(workflowScheduleKindFrom("everyFifteenMinutes"), Kind::everyFifteenMinutes);
  for (const char* text : {"Hourly", "Every hour", "hourly ", "", "Custom"})
    EXPECT_FALSE(workflowScheduleKindFrom(text).has_value()) << text;
  EXPECT_EQ(workflowRunTriggerFrom("client"), WorkflowRunTrigger::client);
  EXPECT_FALSE(workflowRunTriggerFrom("Client").has_value());
  EXPECT_EQ(workflowScheduleUnitFrom("weeks"), Unit::weeks);
  EXPECT_FALSE(workflowScheduleUnitFrom("week").has_value());

  // Stops the test on a wrong count, before front() and back() could touch an empty list.
  ASSERT_EQ(workflowScheduleKinds().size(), 9u);
  for (Kind kind : workflowScheduleKinds()) EXPECT_EQ(workflowScheduleKindFrom(toString(kind)), kind);
  EXPECT_EQ(workflowScheduleKinds().front(), Kind::off);
  EXPECT_EQ(workflowScheduleKinds().back(), Kind::custom);
  EXPECT_EQ(interval(Kind::everyFiveMinutes), 300);
  // Custom has no fixed interval, so callers must handle the empty result; its length is held in
  // the snapshot's own period.
  EXPECT_FALSE(interval(Kind::custom).has_value());
  EXPECT_EQ(label(WorkflowRunTrigger::client), "From a client");
}

TEST(WorkflowRunSnapshot, IdentityIsTheEndTime) {
  const auto at = std::chrono::system_clock::time_point{} + std::chrono::seconds(5);
  WorkflowRunSnapshot a{at, true, 1, "read_text", WorkflowRunTrigger::manual, 10, "a"};
  WorkflowRunSnapshot b{at, false, {}, {}, WorkflowRunTrigger::client, 99, "b"};
  // Two runs that end at the same instant share an identifier, though their outcome, trigger and
  // other members differ. Where that matters, compare the whole values.
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace nurlo::kit
