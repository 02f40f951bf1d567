/*
 * Filters the service's activity, groups what is left into bursts and turns a burst into a
 * workflow through its pending capture. bursts() works on the filtered entries, so the query also
 * shapes the groups. offersFlow() decides whether a burst qualifies, and createFlow() asks it
 * again before acting.
 */
#include "ui/screens/activity_screen_model.h"

#include <algorithm>

#include "support/unicode_text.h"

namespace nurlo::ui {

std::vector<kit::ActivityEntry> ActivityScreenModel::filtered() const {
  // A query of spaces alone trims to nothing and so filters nothing out.
  const std::string needle = UnicodeText::lowercased(UnicodeText::trimmed(query));
  std::vector<kit::ActivityEntry> entries = service_.activity();
  if (needle.empty()) return entries;
  std::erase_if(entries, [&](const kit::ActivityEntry& entry) {
    // One matching field is enough to keep the entry. The three are searched separately, so a
    // query cannot match across two of them.
    for (const std::string* text : {&entry.summary, &entry.tool, &entry.client})
      if (UnicodeText::lowercased(*text).find(needle) != std::string::npos) return false;
    return true;
  });
  return entries;
}

std::vector<TimelineBurst> ActivityScreenModel::bursts() const { return TimelineBurst::group(filtered()); }

std::string ActivityScreenModel::emptyText() const {
  return query.empty() ? "Nothing yet. Every tool call an assistant makes will appear here."
                       : "No activity matches " + query;
}

bool ActivityScreenModel::offersFlow(const TimelineBurst& burst) const {
  if (!burst.captureId || !burst.canBecomeFlow()) return false;
  // The capture must still be pending now: one accepted or dropped since the burst was drawn is no
  // longer in this list.
  const auto pending = service_.pendingWorkflows();
  return std::ranges::find(pending, *burst.captureId, &kit::WorkflowSnapshot::id) != pending.end();
}

bool ActivityScreenModel::createFlow(const TimelineBurst& burst) {
  if (!offersFlow(burst)) return false;
  // Success is read from the ids before and after the call. With flows a and b before, finding a,
  // b and c afterwards means one was made, while a and b again means none was.
  const auto before = service_.workflows();
  service_.acceptPendingWorkflow(*burst.captureId);
  return std::ranges::any_of(service_.workflows(), [&](const kit::WorkflowSnapshot& flow) {
    return std::ranges::find(before, flow.id(), &kit::WorkflowSnapshot::id) == before.end();
  });
}

std::string_view ActivityScreenModel::resultWord(kit::ActivityEntry::Result result) {
  switch (result) {
    case kit::ActivityEntry::Result::blocked: return "Blocked";
    case kit::ActivityEntry::Result::failed: return "Failed";
    case kit::ActivityEntry::Result::withdrawn: return "Withdrawn";
    case kit::ActivityEntry::Result::stopped: return "Stopped";
    case kit::ActivityEntry::Result::notRun: return "Not run";
    // Results without a word of their own read as done, so a new kind of failure needs its own
    // case here and a place in isBad().
    default: return "Done";
  }
}

bool ActivityScreenModel::isQuiet(kit::ActivityEntry::Result result) {
  return result == kit::ActivityEntry::Result::notRun;
}

bool ActivityScreenModel::isBad(kit::ActivityEntry::Result result) {
  return result == kit::ActivityEntry::Result::blocked || result == kit::ActivityEntry::Result::failed ||
         result == kit::ActivityEntry::Result::withdrawn || result == kit::ActivityEntry::Result::stopped;
}

}  // namespace nurlo::ui
