/*
 * Describes a window as a set of text lines, one per distinct element signature, and keeps the
 * last such set per window as its baseline. Actions store a baseline before they act; afterwards
 * awaitWindowChange compares against the copy they hold, while compareAndUpdate compares with the
 * store and replaces its entry. The store's methods take its lock, so threads can share it.
 */
#include "accessibility/window_snapshot.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_tree_walk.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

constexpr double kFirstLook = 0.020;
constexpr double kSecondLook = 0.080;

// Truncates to a multiple of ten, so centres at 432 and 437 both give "430" and such a small shift
// does not count as a change. A move from 439 to 440 does cross into the next step. The clamp
// keeps the conversion to int64_t in range.
std::string onGrid(double centre) {
  if (!std::isfinite(centre)) return "0";
  return std::to_string(static_cast<int64_t>(std::trunc(std::clamp(centre, -9.2e18, 9.2e18) / 10)) * 10);
}

}  // namespace

std::string elementSignature(const AXElementInfo& row) {
  std::string line = row.role + " \"" + row.title + "\"" + row.stateDescription();
  if (!row.identifier.empty()) line += " identifier=" + row.identifier;
  const Rect& f = row.frame;
  return line + " near (" + onGrid(f.origin.x + f.size.width / 2) + ", " + onGrid(f.origin.y + f.size.height / 2) +
         ")";
}

WindowSnapshot windowSnapshot(const AXElement& window, std::size_t limit, double budgetSeconds) {
  AXWalkOptions options;
  options.limit = limit;
  options.budgetSeconds = budgetSeconds;
  options.registerRows = false;
  options.dedupe = true;
  WindowSnapshot snapshot;
  // Equal signatures collapse in the set, so two identical elements in the same grid cell count as
  // one.
  for (const AXElementInfo& row : walkAXInfo(window, options)) snapshot.insert(elementSignature(row));
  return snapshot;
}

WindowSnapshotStore& WindowSnapshotStore::shared() {
  static WindowSnapshotStore store;
  return store;
}

void WindowSnapshotStore::setBaseline(const AXElement& window, WindowSnapshot snapshot) {
  MutexLock lock(lock_);
  snapshots_[window] = std::move(snapshot);
}

// Returns a copy, which stays valid after the lock is released and the entry is replaced.
std::optional<WindowSnapshot> WindowSnapshotStore::baseline(const AXElement& window) const {
  MutexLock lock(lock_);
  auto found = snapshots_.find(window);
  if (found == snapshots_.end()) return std::nullopt;
  return found->second;
}

WindowSnapshotStore::Comparison WindowSnapshotStore::compareAndUpdate(const AXElement& window,
                                                                     WindowSnapshot current) {
  Comparison comparison;
  // Held across lookup, comparison and replacement, so two simultaneous calls cannot both compare
  // with the same old baseline.
  MutexLock lock(lock_);
  auto found = snapshots_.find(window);
  if (found != snapshots_.end()) {
    comparison.hadBaseline = true;
    const WindowSnapshot& old = found->second;
    // Sets iterate in byte order, which for UTF-8 is the order of the scalars.
    std::ranges::set_difference(current, old, std::back_inserter(comparison.added));
    std::ranges::set_difference(old, current, std::back_inserter(comparison.removed));
  }
  // Has to follow both differences, because old refers to the entry that this assignment
  // overwrites.
  snapshots_[window] = std::move(current);
  return comparison;
}

// Stores the snapshot and also hands a copy to the caller, whose later check is then unaffected by
// other updates of the store. None when the element has no containing window.
std::optional<Baseline> autoBaseline(const AXElement& element) {
  auto window = containingWindow(element);
  if (!window) return std::nullopt;
  WindowSnapshot snapshot = windowSnapshot(*window, kActionSnapshotLimit, kActionSnapshotBudget);
  WindowSnapshotStore::shared().setBaseline(*window, snapshot);
  return Baseline{*window, std::move(snapshot)};
}

// Looks twice, after 20 ms and again 80 ms after the first look has finished. The title is tested
// first because a difference there saves walking the tree. False means no change was seen or the
// wait was interrupted.
bool awaitWindowChange(const AXElement& window, const WindowSnapshot& baseline, std::stop_token stop) {
  Clock& clock = platform().clock();
  const std::string title = axString(window, "AXTitle");
  if (!clock.sleepForSeconds(kFirstLook, stop)) return false;
  if (axString(window, "AXTitle") != title) return true;
  if (windowSnapshot(window, kActionSnapshotLimit, kActionSnapshotBudget) != baseline) return true;
  if (!clock.sleepForSeconds(kSecondLook, stop)) return false;
  if (axString(window, "AXTitle") != title) return true;
  return windowSnapshot(window, kActionSnapshotLimit, kActionSnapshotBudget) != baseline;
}

}  // namespace nurlo
