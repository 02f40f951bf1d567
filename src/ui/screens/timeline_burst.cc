/*
 * Splits activity entries into runs and words their times. group() sorts the entries oldest first,
 * asks joins() whether each belongs with the one before it, and lets closed() turn a finished run
 * into a burst. The entries of a burst and the list of bursts are both reversed at the end to
 * stand newest first.
 */
#include "ui/screens/timeline_burst.h"

#include <algorithm>

#include "support/user_date_format.h"
#include "workflow/workflow_capture.h"

namespace nurlo::ui {
namespace {

using kit::ActivityEntry;

bool hasCapture(const ActivityEntry& entry) { return entry.captureId && !entry.captureId->empty(); }

// Expects entry to be no earlier than previous. The gap is measured to the previous call, not to
// the start of the run: one client's calls at 0, 80 and 160 s make one burst, while a gap of 91 s
// starts another.
bool joins(const ActivityEntry& previous, const ActivityEntry& entry) {
  if (hasCapture(entry)) return entry.captureId == previous.captureId;
  return !entry.captureId && !previous.captureId && entry.client == previous.client &&
         entry.at - previous.at <= std::chrono::seconds(90);
}

// Needs a non-empty run, oldest first. After the reverse, the slot that first refers to holds the
// newest entry, so id, start and client must be read before it.
TimelineBurst closed(std::vector<ActivityEntry> open) {
  const ActivityEntry& first = open.front();
  TimelineBurst burst;
  burst.captureId = hasCapture(first) ? first.captureId : std::nullopt;
  burst.id = burst.captureId ? *burst.captureId : first.id.text();
  burst.start = first.at;
  burst.client = first.client;
  std::ranges::reverse(open);
  burst.entries = std::move(open);
  return burst;
}

}  // namespace

bool TimelineBurst::canBecomeFlow() const {
  const auto working = std::ranges::count_if(entries, [](const ActivityEntry& entry) {
    const bool endedWell = entry.result == ActivityEntry::Result::done || entry.result == ActivityEntry::Result::allowed;
    return endedWell && !WorkflowCapture::isLookaround(entry.tool);
  });
  return working >= 2;
}

std::vector<TimelineBurst> TimelineBurst::group(const std::vector<ActivityEntry>& entries) {
  // The service lists newest first; calls of one second keep that order
  // between them, so they go into the walk oldest first like the rest.
  std::vector<ActivityEntry> sorted(entries.rbegin(), entries.rend());
  std::ranges::stable_sort(sorted, {}, &ActivityEntry::at);
  std::vector<TimelineBurst> bursts;
  std::vector<ActivityEntry> open;
  for (auto& entry : sorted) {
    // The exchange hands over the finished run and leaves open empty for the entry that did not
    // join.
    if (!open.empty() && !joins(open.back(), entry)) bursts.push_back(closed(std::exchange(open, {})));
    open.push_back(std::move(entry));
  }
  if (!open.empty()) bursts.push_back(closed(std::move(open)));
  std::ranges::reverse(bursts);
  return bursts;
}

std::string TimelineBurst::timeLabel(std::chrono::system_clock::time_point time) {
  return timeLabel(time, std::chrono::system_clock::now());
}

std::string TimelineBurst::timeLabel(std::chrono::system_clock::time_point time,
                                     std::chrono::system_clock::time_point now) {
  // Compares calendar days, not elapsed time: 23:59 seen at 00:01 gets the dated form.
  const bool today = UserDateFormat::format(time, "yyyy-MM-dd") == UserDateFormat::format(now, "yyyy-MM-dd");
  return today ? UserDateFormat::shortTime(time) : UserDateFormat::dayMonthTime(time);
}

}  // namespace nurlo::ui
