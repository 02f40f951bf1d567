// Setting a workflow's schedule from the application, and which saved
// workflows are due.
#include "workflow/workflow_schedules.h"

#include <gtest/gtest.h>

#include "support/iso8601.h"
#include "testing/scoped_environment.h"
#include "testing/temp_dir.h"
#include "workflow/workflow_store.h"

namespace nurlo {
namespace {

using Kind = kit::WorkflowScheduleKind;
using TimePoint = std::chrono::system_clock::time_point;
using std::chrono::seconds;

// Saves workflows to a store in a temporary folder, then checks the two ways schedules are used
// there. setSchedule changes one stored workflow and returns a sentence for the user, so both the
// sentence and the reloaded document are compared. due reads the whole store and returns the
// workflows to run, newest created first. Both take now as an argument, which keeps the expected
// times fixed.
TimePoint at(const char* text) { return *Iso8601::parse(text); }

WorkflowDocument document(std::string id, std::optional<WorkflowSchedule> schedule,
                          const char* createdAt = "2025-03-01T09:30:00Z") {
  WorkflowDocument d;
  d.id = id;
  d.name = std::move(id);
  d.createdAt = at(createdAt);
  d.schedule = std::move(schedule);
  return d;
}

class WorkflowSchedulesTest : public ::testing::Test {
 protected:
  // Must stay above store, whose initializer uses it; members are destroyed in reverse, so the
  // folder also outlasts the store.
  testing::TempDir folder;
  WorkflowStore store{folder.file("workflows")};
  // The replies spell out months and clock times, which would vary with the machine's language and
  // time zone.
  testing::ScopedEnvironment english = testing::englishInUtc();
};

TEST_F(WorkflowSchedulesTest, SetScheduleRepliesAndStores) {
  const TimePoint now = at("2025-03-05T10:00:00Z");
  const TimePoint earlier = at("2025-03-04T08:00:00Z");
  struct Case {
    const char* what;
    Kind kind;
    std::optional<TimePoint> startAt;
    std::optional<double> every;
    std::string reply;
    std::optional<TimePoint> next;
    // Left empty except where a custom period is kept, so the "off" row also shows that the 600
    // passed with it is dropped.
    std::optional<double> custom = {};
  };
  // A start in the past becomes now plus 5 seconds, which the reply, showing only minutes, gives
  // as 10:00. Custom periods are clamped to between 60 and 31,536,000 seconds (365 days): 10
  // becomes 60 and 40,000,000 becomes the upper bound, whose reply names the same day and time
  // because it shows no year.
  const Case cases[] = {
      {"five minutes", Kind::everyFiveMinutes, {}, {}, "\"W\" runs every 5 minutes, next at 5 Mar 10:05.",
       now + seconds(300)},
      {"start in the past", Kind::everyFiveMinutes, earlier, {}, "\"W\" runs every 5 minutes, next at 5 Mar 10:00.",
       now + seconds(5)},
      {"later start", Kind::hourly, at("2025-03-06T18:30:00Z"), {}, "\"W\" runs every 1 hour, next at 6 Mar 18:30.",
       at("2025-03-06T18:30:00Z")},
      {"daily", Kind::daily, {}, {}, "\"W\" runs every 1 day, next at 6 Mar 10:00.", now + seconds(86400)},
      {"once without a start", Kind::once, {}, {}, "\"W\" runs once, next at 5 Mar 10:01.", now + seconds(60)},
      {"once in the past", Kind::once, earlier, {}, "\"W\" runs once, next at 5 Mar 10:00.", now + seconds(5)},
      {"custom below a minute", Kind::custom, {}, 10, "\"W\" runs every 1 minute, next at 5 Mar 10:01.",
       now + seconds(60), 60},
      {"custom beyond a year", Kind::custom, {}, 40'000'000, "\"W\" runs every 365 days, next at 5 Mar 10:00.",
       now + seconds(31'536'000), 31'536'000},
      {"custom without a period", Kind::custom, {}, {}, "\"W\" is no longer scheduled.", {}},
      {"off", Kind::off, at("2025-03-06T18:30:00Z"), 600, "\"W\" is no longer scheduled.", {}},
  };
  for (const Case& c : cases) {
    // An earlier custom schedule with a run behind it: its last run stays,
    // its period does not.
    store.save(document("W", WorkflowSchedule{Kind::custom, true, earlier, earlier, 600}));
    EXPECT_EQ(WorkflowSchedules::setSchedule(store, "W", c.kind, c.startAt, c.every, now), c.reply) << c.what;
    auto schedule = store.load("W")->schedule;
    // Unscheduling keeps the schedule in the document, disabled and without a next time, so that
    // its last run survives.
    ASSERT_TRUE(schedule) << c.what;
    EXPECT_EQ(schedule->kind, c.kind) << c.what;
    EXPECT_EQ(schedule->isEnabled, c.next.has_value()) << c.what;
    EXPECT_EQ(schedule->nextRunAt, c.next) << c.what;
    EXPECT_EQ(schedule->lastRunAt, earlier) << c.what;
    EXPECT_EQ(schedule->customInterval, c.custom) << c.what;
  }
  // An unknown reference is answered with a sentence too, not an exception.
  EXPECT_EQ(WorkflowSchedules::setSchedule(store, "Nope", Kind::hourly, {}, {}, now), "No workflow named Nope.");
}

TEST_F(WorkflowSchedulesTest, DueWorkflowsInListOrder) {
  const TimePoint now = at("2025-03-05T10:00:00Z");
  auto s = [](Kind kind, std::optional<TimePoint> next, bool enabled = true, std::optional<double> custom = {}) {
    return WorkflowSchedule{kind, enabled, next, std::nullopt, custom};
  };
  const TimePoint past = now - seconds(1);
  // The first four are due. They are saved in another order than by creation date, so the expected
  // list can't come from the order of saving. A next time equal to now counts as due.
  store.save(document("older-hourly", s(Kind::hourly, past), "2025-03-01T09:30:00Z"));
  store.save(document("newer-exact", s(Kind::daily, now), "2025-03-02T09:30:00Z"));
  store.save(document("once", s(Kind::once, past), "2025-02-01T09:30:00Z"));
  store.save(document("custom-ok", s(Kind::custom, past, true, 60), "2025-01-01T09:30:00Z"));
  // From here on, each workflow has one reason not to be due: a next time one second ahead, the
  // enabled flag, the kind, no next time, a custom period under a minute or missing, or no
  // schedule at all.
  store.save(document("future", s(Kind::hourly, now + seconds(1))));
  store.save(document("disabled", s(Kind::hourly, past, false)));
  store.save(document("off", s(Kind::off, past)));
  store.save(document("no-next", s(Kind::hourly, {})));
  store.save(document("custom-short", s(Kind::custom, past, true, 30)));
  store.save(document("custom-none", s(Kind::custom, past)));
  store.save(document("unscheduled", {}));

  std::vector<std::string> due;
  for (const WorkflowDocument& d : WorkflowSchedules::due(store, now)) due.push_back(d.id);
  // "once" is due although its kind has no interval, so a missing interval alone can't rule a
  // workflow out.
  EXPECT_EQ(due, (std::vector<std::string>{"newer-exact", "older-hourly", "once", "custom-ok"}));
}

}  // namespace
}  // namespace nurlo
