/*
 * Reports a window's changes by turning its current tree into a set of signature lines and
 * comparing that set with the stored baseline. Web accessibility is enabled before the tree is
 * read, so that web content can be part of the snapshot. The comparison also stores the new
 * snapshot, so a second call straight after reports changes since this one.
 */
#include "accessibility/window_diff.h"

#include <variant>

#include "accessibility/element_registry.h"
#include "accessibility/web_ax_enabler.h"
#include "accessibility/window_snapshot.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

constexpr std::size_t kDiffLimit = 2000;
constexpr double kDiffBudget = 2;

}  // namespace

ToolText diffWindow(int64_t windowId) {
  ElementRegistry& registry = ElementRegistry::shared();
  auto lookup = registry.lookUp(windowId);
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return ToolText::failed(registry.explainMissing(windowId, "inspect_application"));

  if (auto pid = platform().accessibility().processId(live->element)) WebAXEnabler::shared().enable(*pid);

  WindowSnapshot current = windowSnapshot(live->element, kDiffLimit, kDiffBudget);
  // Counted here because the snapshot is moved into the store below.
  const std::string count = std::to_string(current.size());
  const std::string id = std::to_string(windowId);
  auto comparison = WindowSnapshotStore::shared().compareAndUpdate(live->element, std::move(current));
  if (!comparison.hadBaseline) {
    return "NO BASELINE EXISTED for this window \u2014 nothing was compared; this call only captured one (" + count +
           " interactive elements). Note: press_element, set_value, navigate, scroll_element and Scroll capture a "
           "baseline automatically before acting, so diff_window called right after them WILL show that action's "
           "changes.";
  }
  // A signature holds the title, state and position, so a button renamed from "Play" to "Pause"
  // appears once in each list.
  if (comparison.added.empty() && comparison.removed.empty())
    return "No AX changes in window " + id + " since the last baseline (" + count + " interactive elements).";
  std::string text = "Changes in window " + id + " since the last baseline:";
  if (!comparison.added.empty()) {
    text += "\nAppeared:";
    for (const auto& line : comparison.added) text += "\n+ " + line;
  }
  if (!comparison.removed.empty()) {
    text += "\nDisappeared:";
    for (const auto& line : comparison.removed) text += "\n- " + line;
  }
  return text;
}

}  // namespace nurlo
