/*
 * Builds a fresh schedule from what was asked, writes it into the workflow's document, and picks
 * out the documents whose time has come. setSchedule loads, builds and saves within one hold of
 * the store's lock, so no other change made under that lock falls in between. Only the first run
 * time is set here; the later ones come from WorkflowSchedule::advanced after each run.
 */
#include "workflow/workflow_schedules.h"

#include <algorithm>
#include <cmath>

#include "kit/workflow_schedule_unit.h"
#include "support/user_date_format.h"
#include "workflow/workflow_store.h"

namespace nurlo::WorkflowSchedules {
namespace {

using kit::WorkflowScheduleKind;

TimePoint after(TimePoint time, double seconds) {
  return time + std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// Called only for a schedule with a next time, so a missing interval here means once, not off.
std::string rhythm(const WorkflowSchedule& schedule) {
  auto period = schedule.interval();
  if (!period) return "once";
  auto best = kit::bestSchedulePeriod(*period);
  return "every " + std::to_string(best.count) + " " + kit::label(best.unit, best.count);
}

WorkflowSchedule scheduleFor(WorkflowScheduleKind kind, std::optional<TimePoint> startAt, std::optional<double> every,
                             const std::optional<WorkflowSchedule>& previous, TimePoint now) {
  const TimePoint earliest = now + kEarliestStart;
  WorkflowSchedule schedule;
  schedule.kind = kind;
  schedule.isEnabled = kind != WorkflowScheduleKind::off;
  // Only the last run time outlives a replacement; the old next time and interval are dropped, so
  // setting a schedule again starts a new grid.
  if (previous) schedule.lastRunAt = previous->lastRunAt;
  // A period that is not a number is no period at all.
  if (kind == WorkflowScheduleKind::custom && every && !std::isnan(*every)) {
    // Infinity clamps to a year and 30 seconds to 60, so what is stored here passes interval()'s
    // own check.
    schedule.customInterval = std::clamp(*every, kShortestPeriod, kLongestPeriod);
  }
  switch (kind) {
    case WorkflowScheduleKind::off:
      schedule.isEnabled = false;
      break;
    case WorkflowScheduleKind::once:
      schedule.nextRunAt = std::max(startAt.value_or(now + kOnceDelay), earliest);
      break;
    default:
      if (auto period = schedule.interval()) {
        schedule.nextRunAt = startAt ? std::max(*startAt, earliest) : after(now, *period);
      } else {
        // A custom kind without a usable period ends up with no next time, which setSchedule
        // reports as no longer scheduled.
        schedule.isEnabled = false;
      }
      break;
  }
  return schedule;
}

}  // namespace

std::string setSchedule(WorkflowStore& store, const std::string& reference, WorkflowScheduleKind kind,
                        std::optional<TimePoint> startAt, std::optional<double> every, TimePoint now) {
  return store.withLock([&]() -> std::string {
    store.assertLocked();
    auto document = store.load(reference);
    if (!document) return document.error().description();
    const WorkflowSchedule schedule = scheduleFor(kind, startAt, every, document->schedule, now);
    document->schedule = schedule;
    // A schedule that did not reach the file must not be reported as set.
    ToolText saved = store.save(*document);
    if (!saved.succeeded()) return saved.text;
    const std::string name = "\"" + document->name + "\"";
    if (!schedule.nextRunAt) return name + " is no longer scheduled.";
    return name + " runs " + rhythm(schedule) + ", next at " + UserDateFormat::dayMonthTime(*schedule.nextRunAt) +
           ".";
  });
}

bool isDue(const WorkflowSchedule& schedule, TimePoint now) {
  if (!schedule.isEnabled || schedule.kind == WorkflowScheduleKind::off || !schedule.nextRunAt) return false;
  if (schedule.kind != WorkflowScheduleKind::once && !schedule.interval()) return false;
  return *schedule.nextRunAt <= now;
}

// Judges by the stored schedules alone; WorkflowScheduler calls isDue itself, after putting its
// unsaved schedules in place of the stored ones.
std::vector<WorkflowDocument> due(WorkflowStore& store, TimePoint now) {
  std::vector<WorkflowDocument> found;
  for (WorkflowSummary& summary : store.savedSummaries()) {
    WorkflowDocument& document = summary.document;
    if (document.schedule && isDue(*document.schedule, now)) found.push_back(std::move(document));
  }
  return found;
}

}  // namespace nurlo::WorkflowSchedules
