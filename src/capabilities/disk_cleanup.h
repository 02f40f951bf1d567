// Disk cleanup: the catalogue of known cache places, the Trash and the
// container engine; the scan that sizes them into a plan; the rule of which
// places may be cleared; the plan as text; and carrying out a confirmed plan.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capabilities/cleanup_plan.h"

namespace nurlo {

class Clock;

namespace DiskCleanup {

inline constexpr double kSizingBudgetSeconds = 6;

// The nine catalogue rows, in order, with no sizes and the folder rows'
// roots under the home folder (pip's is its first choice).
std::vector<CleanupCategory> catalogue();

// The catalogue ids the argument names; every id when it is absent or blank.
std::set<std::string> parseCategories(const std::optional<std::string>& text);

// Sizes the requested rows under one deadline, the clock's now plus 6
// seconds, shared by all rows. Never fails: what cannot be read is left out.
CleanupPlan scan(const std::set<std::string>& requested, Clock& clock);

std::string render(const CleanupPlan& plan, const std::string& heading);

// Clears the plan's rows, re-checking each root just before touching it, and
// reports what was cleared and what was not.
std::string apply(const CleanupPlan& plan, Clock& clock);

// Allocated bytes of the regular files below the root, links not followed,
// packages' contents skipped, until the deadline passes.
int64_t allocatedBytes(const std::string& root, Clock::TimePoint deadline, Clock& clock);

// Whether the place, links resolved, is one of the known cache roots (or
// inside one) under the home folder, and allowed by the path policy.
bool isSafeCleanupRoot(const std::string& path);

std::optional<std::string> firstExisting(const std::vector<std::string>& paths);

// Free space of the home folder's volume; 0 when it cannot be read.
int64_t volumeFreeBytes();

// The docker row with the engine's reclaimable estimate (volumes left out,
// as the prune keeps them); none without an engine, a failed listing, or
// nothing to reclaim.
std::optional<CleanupCategory> dockerReclaimable(Clock& clock);

}  // namespace DiskCleanup
}  // namespace nurlo
