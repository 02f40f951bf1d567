// The bounded walk of an accessibility tree that every reader of windows and
// applications goes through: depth first, pre-order, keeping the roles the
// caller wants, stopping at a row limit or a deadline. Applications control
// their trees, so the walk is iterative, visits each element once and stops
// descending at a depth cap: a cycle or a very deep chain ends cleanly.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accessibility/ax_element_info.h"
#include "platform/ax_element.h"

namespace nurlo {

class ElementRegistry;

// Deeper than any real window; past it, the walk reads no more children.
inline constexpr std::size_t kWalkDepthLimit = 256;

struct AXWalkOptions {
  std::size_t limit = 200;         // the greatest number of rows
  bool registerRows = false;       // give each kept row a registry id
  bool dedupe = true;              // drop repeated rows of positive size
  double budgetSeconds = 2;        // the deadline is now plus this, on the platform clock
  // Asked about a preliminary row (role, title, identifier) before the rest
  // of the element is read; none keeps every element whose role matched.
  std::function<bool(const AXElementInfo&)> keep;
  // Which roles are considered; none means the interactive roles.
  std::function<bool(std::string_view role)> roleMatches;
  std::size_t depthLimit = kWalkDepthLimit;
  // Where kept rows are registered; none means the process's registry.
  ElementRegistry* registry = nullptr;
};

// The rows of the elements under (and including) `root`, in pre-order.
// Never fails: an element that is gone or does not answer is skipped with
// its subtree, and the walk goes on.
std::vector<AXElementInfo> walkAXInfo(const AXElement& root, const AXWalkOptions& options);

// "role|title|identifier|x,y,w,h", coordinates truncated toward zero.
std::string walkSignature(const AXElementInfo& row);

// One interactive element of the focused window, as Snapshot lists it.
struct AXSnapshotRow {
  std::string role;
  std::string title;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const AXSnapshotRow&) const = default;
};

// The simpler walk: interactive elements with a readable, positive frame;
// no registration, no de-duplication, no values. Bounded like the other.
std::vector<AXSnapshotRow> walkAX(const AXElement& root, std::size_t limit, double budgetSeconds = 2);

// The frontmost application's focused window: its title and rows. None when
// no application is frontmost; the application's name and no rows when it
// has no focused window.
std::optional<std::pair<std::string, std::vector<AXSnapshotRow>>> snapshotFocusedWindow();

}  // namespace nurlo
