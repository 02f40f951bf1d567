/*
 * Walks accessibility trees with an explicit stack, so a deep tree does not use up the call stack.
 * Each turn takes the newest pending element, skips it if already visited, reads it through its
 * own AXElementReads, perhaps keeps a row, and pushes its children. walkAXInfo serves callers that
 * want filtering, values, actions or registry ids; walkAX is a reduced form, used by
 * snapshotFocusedWindow. The limit and deadline are tested between elements, so a slow request can
 * overrun the budget, and the rows gathered so far are still returned.
 */
#include "accessibility/ax_tree_walk.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_set>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "accessibility/element_registry.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

constexpr std::size_t kSnapshotLimit = 200;
constexpr double kSnapshotBudget = 2;

// A coordinate as a signature writes it: truncated toward zero, held inside
// the integer range; a coordinate that is not a number is written as such
// rather than stopping the walk.
std::string coordinate(double value) {
  if (std::isnan(value)) return "nan";
  // Just under 2^63, about 9.223e18: converting a double beyond the int64_t range is undefined
  // behaviour.
  constexpr double kLimit = 9.2e18;
  if (value >= kLimit) return "inf";
  if (value <= -kLimit) return "-inf";
  return std::to_string(static_cast<int64_t>(std::trunc(value)));
}

bool positive(double extent) { return extent > 0; }  // false for NaN too

// The elements still to visit, with their depth; children are pushed in
// reverse so they come off in the platform's order (pre-order).
struct Pending {
  AXElement element;
  std::size_t depth;
};

// Moves the elements out of the caller's vector. For children A, B, C the stack receives C, B, A,
// so A and its whole subtree are handled before B.
void pushChildren(std::vector<Pending>& pending, std::vector<AXElement>& children, std::size_t depth) {
  for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back({std::move(*child), depth});
}

}  // namespace

std::string walkSignature(const AXElementInfo& row) {
  return row.role + "|" + row.title + "|" + row.identifier + "|" + coordinate(row.frame.origin.x) + "," +
         coordinate(row.frame.origin.y) + "," + coordinate(row.frame.size.width) + "," +
         coordinate(row.frame.size.height);
}

std::vector<AXElementInfo> walkAXInfo(const AXElement& root, const AXWalkOptions& options) {
  std::vector<AXElementInfo> rows;
  if (options.limit == 0 || !root) return rows;
  Clock& clock = platform().clock();
  const Clock::TimePoint deadline =
      clock.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(options.budgetSeconds));
  ElementRegistry& registry = options.registry ? *options.registry : ElementRegistry::shared();
  auto roleMatches = [&](std::string_view role) {
    return options.roleMatches ? options.roleMatches(role) : interactiveRoles().contains(role);
  };

  std::unordered_set<std::string> seen;
  std::unordered_set<AXElement> visited;
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty() && rows.size() < options.limit && clock.now() < deadline) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    // Marked on first sight, so an element reachable through two parents, or through itself, is
    // read once.
    if (!visited.insert(next.element).second) continue;
    AXElementReads reads(next.element);

    const auto& roleValue = reads.attribute("AXRole");
    // Only a gone or silent element is dropped here with its subtree. A merely absent role yields
    // no row, but the children are still visited.
    if (reads.failed()) continue;
    const std::string* role = roleValue ? std::get_if<std::string>(&*roleValue) : nullptr;
    if (role && roleMatches(*role)) {
      AXElementInfo row;
      row.role = *role;
      row.title = reads.label();
      row.identifier = reads.string("AXIdentifier");
      // Checked again after these reads, since the element may vanish halfway and would otherwise
      // leave a half-filled row.
      if (reads.failed()) continue;
      // Runs while only role, title and identifier are filled in, so a rejected row saves the
      // frame and action requests; its children are still walked.
      if (!options.keep || options.keep(row)) {
        Point origin = reads.position().value_or(Point{});
        Size size = reads.size().value_or(Size{});
        row.frame = {origin, size};
        // Settled before the value is asked for, so that the text of a password box is not put in
        // the row.
        const bool secure = reads.isSecureField();
        row.actions = reads.actionNames();
        if (!secure) row.value = reads.valueString();
        if (reads.failed()) continue;
        bool kept = true;
        // Rows without a positive frame are not treated as repeats: an unreadable frame becomes
        // zeros, and distinct elements could then share a signature.
        if (options.dedupe && positive(size.width) && positive(size.height))
          kept = seen.insert(walkSignature(row)).second;
        if (kept) {
          // Comes last, so rejected and repeated rows take no registry id.
          if (options.registerRows) row.id = registry.registerElement(reads);
          rows.push_back(std::move(row));
        }
      }
    }
    // The root has depth 0, so a limit of 0 looks at the root alone; with 256, an element at that
    // depth can still give a row but its children are not read.
    if (next.depth >= options.depthLimit) continue;
    auto children = reads.children();
    if (!children) continue;
    pushChildren(pending, *children, next.depth + 1);
  }
  return rows;
}

std::vector<AXSnapshotRow> walkAX(const AXElement& root, std::size_t limit, double budgetSeconds) {
  std::vector<AXSnapshotRow> rows;
  if (limit == 0 || !root) return rows;
  Clock& clock = platform().clock();
  const Clock::TimePoint deadline =
      clock.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(budgetSeconds));
  std::unordered_set<AXElement> visited;
  std::vector<Pending> pending{{root, 0}};
  while (!pending.empty() && rows.size() < limit && clock.now() < deadline) {
    Pending next = std::move(pending.back());
    pending.pop_back();
    if (!visited.insert(next.element).second) continue;
    AXElementReads reads(next.element);
    const std::string role = reads.string("AXRole");
    if (reads.failed()) continue;
    if (interactiveRoles().contains(role)) {
      auto position = reads.position();
      // Unlike in walkAXInfo, an unreadable frame drops the row instead of becoming zeros, so the
      // size is not requested once the position is missing.
      auto size = position ? reads.size() : std::nullopt;
      if (position && size && positive(size->width) && positive(size->height)) {
        std::string title = reads.label();
        if (reads.failed()) continue;
        rows.push_back({role, std::move(title), position->x, position->y, size->width, size->height});
      }
    }
    if (next.depth >= kWalkDepthLimit) continue;
    auto children = reads.children();
    if (!children) continue;
    pushChildren(pending, *children, next.depth + 1);
  }
  return rows;
}

std::optional<std::pair<std::string, std::vector<AXSnapshotRow>>> snapshotFocusedWindow() {
  auto front = platform().workspace().frontmostApplication();
  if (!front) return std::nullopt;
  const std::string appName = front->localizedName.value_or("unknown");
  AXElementReads app(axApplicationElement(front->pid));
  const auto& focused = app.attribute("AXFocusedWindow");
  const AXElement* window = focused ? std::get_if<AXElement>(&*focused) : nullptr;
  // A name with no rows tells the caller that an application is in front but has no readable
  // focused window; none means that no application is.
  if (!window || !*window) return std::pair{appName, std::vector<AXSnapshotRow>{}};
  AXElementReads windowReads(*window);
  const auto& titleValue = windowReads.attribute("AXTitle");
  const std::string* title = titleValue ? std::get_if<std::string>(&*titleValue) : nullptr;
  // An empty title is kept as it is; the application's name steps in only when AXTitle does not
  // hold text.
  return std::pair{title ? *title : appName, walkAX(*window, kSnapshotLimit, kSnapshotBudget)};
}

}  // namespace nurlo
