// A window reduced to the set of one-line signatures of its interactive
// elements, so that an action's effect can be seen without a screenshot;
// the process-wide store of one baseline per window; and the short poll that
// tells whether a window changed after an action.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <vector>

#include "accessibility/ax_element_info.h"
#include "platform/ax_element.h"
#include "support/thread_annotations.h"

namespace nurlo {

using WindowSnapshot = std::set<std::string>;

// The limits of the small snapshot taken around actions.
inline constexpr std::size_t kActionSnapshotLimit = 80;
inline constexpr double kActionSnapshotBudget = 0.12;

// AXCheckBox "Wi-Fi" checked=true near (1230, 40): the centre on a 10-point
// grid, so small moves do not count as changes.
std::string elementSignature(const AXElementInfo& row);

// Never fails: an unreadable window gives the empty set.
WindowSnapshot windowSnapshot(const AXElement& window, std::size_t limit, double budgetSeconds);

class WindowSnapshotStore {
 public:
  static WindowSnapshotStore& shared();

  // Replaces the window's earlier baseline.
  void setBaseline(const AXElement& window, WindowSnapshot snapshot);
  std::optional<WindowSnapshot> baseline(const AXElement& window) const;

  struct Comparison {
    std::vector<std::string> added;    // ascending
    std::vector<std::string> removed;  // ascending
    bool hadBaseline = false;
    bool operator==(const Comparison&) const = default;
  };
  // What changed since the window's baseline; `current` becomes the baseline
  // in the same step, so concurrent callers each see a consistent predecessor.
  Comparison compareAndUpdate(const AXElement& window, WindowSnapshot current);

 private:
  mutable Mutex lock_;
  std::unordered_map<AXElement, WindowSnapshot> snapshots_ GUARDED_BY(lock_);
};

struct Baseline {
  AXElement window;
  WindowSnapshot snapshot;
};

// The element's window and a small snapshot of it, stored as that window's
// baseline, so diff_window after an action compares against the moment
// before it. None (and nothing stored) for an element outside any window.
std::optional<Baseline> autoBaseline(const AXElement& element);

// Whether the window's title or snapshot differs from `baseline` after 20 ms,
// or again after another 80 ms. A requested stop ends the poll at once with
// false: callers look at the stop before trusting that answer.
bool awaitWindowChange(const AXElement& window, const WindowSnapshot& baseline, std::stop_token stop = {});

}  // namespace nurlo
