/*
 * Builds text reports on four parts of the screen outside application windows, read through the
 * accessibility API. inspectDesktop maps a section to its report functions, runs them in a fixed
 * order and joins the texts with blank lines. What a report lists is entered in the shared
 * ElementRegistry, so a later tool call can name it by id. A process, attribute or list that
 * cannot be read is either skipped or turned into a sentence for the agent, so callers have no
 * error case to handle. The menu bar scan works against a deadline that inspectDesktop sets before
 * the first report starts.
 */
#include "accessibility/desktop_inspection.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_inspection.h"
#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_registry.h"
#include "platform/platform.h"

namespace nurlo {
namespace {

// Tested between applications, not inside one, so a single slow application can carry the scan
// past this figure.
constexpr double kMenuBarScanSeconds = 5;
constexpr std::size_t kDockRowLimit = 150;
constexpr double kDockBudgetSeconds = 2;
// Caps the printed lines, not the total named in the heading.
constexpr std::size_t kDesktopLineLimit = 150;
constexpr int kDesktopSearchDepth = 3;
// With a depth of 3 the widest search visits 1 + 20 + 400 + 8000 = 8421 elements, and each visit
// costs at least one accessibility read. Raising either limit multiplies that.
constexpr std::size_t kChildrenPerLevel = 20;

// Pairs the bundle identifier to look for with the text shown to the agent, which need not be the
// process's own name.
struct SystemUIOwner {
  std::string_view bundleIdentifier;
  std::string_view label;
};
// The order here is the order of lines in the overlay report. The array length is written out, so
// it has to change together with the entries.
constexpr std::array<SystemUIOwner, 5> kSystemUIOwners = {{
    {"com.apple.Spotlight", "Spotlight"},
    {"com.apple.controlcenter", "Control Center"},
    {"com.apple.notificationcenterui", "Notification Centre"},
    {"com.apple.dock", "Dock (Launchpad / Mission Control / Dock menus)"},
    {"com.apple.systemuiserver", "SystemUIServer"},
}};

// Compares exactly, case included, and takes the first process when several share the identifier.
std::optional<RunningApplication> runningWithBundle(std::string_view bundleIdentifier) {
  for (const RunningApplication& app : platform().workspace().runningApplications())
    if (app.bundleIdentifier == bundleIdentifier) return app;
  return std::nullopt;
}

// A failed read and a value of another type both give none, while an empty list comes back as an
// empty vector. Callers that need items therefore test for both.
std::optional<std::vector<AXElement>> elementList(const AXElement& element, std::string_view attribute) {
  auto value = platform().accessibility().copyAttributeValue(element, attribute);
  if (!value) return std::nullopt;
  if (auto* list = std::get_if<std::vector<AXElement>>(&*value)) return *list;
  return std::nullopt;
}

// Also gives none when the attribute holds a null element, so a returned element can be used
// without a further check.
std::optional<AXElement> elementAttribute(const AXElement& element, std::string_view attribute) {
  auto value = platform().accessibility().copyAttributeValue(element, attribute);
  if (!value) return std::nullopt;
  if (auto* found = std::get_if<AXElement>(&*value); found && *found) return *found;
  return std::nullopt;
}

// A coordinate truncated toward zero, or none when it has no integer form.
std::optional<int64_t> truncated(double value) {
  // NaN and the infinities have to be turned away before the range test, because NaN fails both
  // comparisons and would slip through to the cast.
  if (!std::isfinite(value)) return std::nullopt;
  const double whole = std::trunc(value);
  // The largest int64_t is about 9.22e18, and casting a double beyond the range is undefined
  // behaviour. Within it, 100.7 becomes 100 and -3.9 becomes -3.
  if (whole < -9.2e18 || whole > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(whole);
}

// " at (x, y)" for the centre of a frame; empty when the centre has no
// integer form (a frame of nonsense values).
std::string centreText(Point origin, Size size) {
  // An origin of 10 and a width of 25 put the centre at 22.5, printed as 22.
  auto x = truncated(origin.x + size.width / 2);
  auto y = truncated(origin.y + size.height / 2);
  if (!x || !y) return "";
  return " at (" + std::to_string(*x) + ", " + std::to_string(*y) + ")";
}

// Needs both position and size. When either is missing the row simply carries no coordinates, and
// the element is still listed.
std::string centreTextOf(const AXElement& element) {
  auto position = axPosition(element);
  if (!position) return "";
  auto size = axSize(element);
  if (!size) return "";
  return centreText(*position, *size);
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

// Asks each running application for its own extras menu bar, since no single element holds all
// status items. Applications without one, or with no items in it, add no lines.
std::string menuBarExtrasReport(Clock::TimePoint deadline) {
  Platform& desktop = platform();
  ElementRegistry& registry = ElementRegistry::shared();
  std::vector<std::string> lines;
  bool stoppedEarly = false;
  for (const RunningApplication& app : desktop.workspace().runningApplications()) {
    // Once an application passes this test all its items are read, so its rows are never cut off
    // halfway.
    if (desktop.clock().now() >= deadline) {
      stoppedEarly = true;
      break;
    }
    // Skipped before the first accessibility call, so these processes use none of the time budget.
    if (app.activationPolicy == ActivationPolicy::prohibited) continue;
    AXElement appElement = axApplicationElement(app.pid);
    auto bar = elementAttribute(appElement, "AXExtrasMenuBar");
    if (!bar) continue;
    auto items = elementList(*bar, "AXChildren");
    if (!items || items->empty()) continue;
    const std::string owner = app.localizedName.value_or("pid " + std::to_string(app.pid));
    for (const AXElement& item : *items) {
      std::string label = axLabel(item);
      // A status item without a label is shown under its application's name, which is often the
      // only clue to what it is.
      if (label.empty()) label = app.localizedName.value_or("(unnamed)");
      // A finished row reads like: 17: AXMenuBarItem "Clock" at (1200, 12) owner=Clock. The
      // leading number is the id that press_element takes.
      lines.push_back(std::to_string(registry.registerElement(item)) + ": " + axString(item, "AXRole") + " \"" +
                      label + "\"" + centreTextOf(item) + " owner=" + owner);
    }
  }
  if (lines.empty()) {
    return "Menu bar extras: none found. The status icons belong to their owning apps, and an app only exposes "
           "them once it has finished launching.";
  }
  std::string text = "Menu bar extras (press_element opens one):\n" + joinedLines(lines);
  if (stoppedEarly) {
    text += "\n[Scan stopped at the " + std::to_string(static_cast<int>(kMenuBarScanSeconds)) +
            "s budget, so this list may be incomplete. A slow-to-answer app is the usual cause.]";
  }
  return text;
}

// Leaves the reading to walkAXInfo, which applies the row limit, time budget and role filter.
std::string dockReport() {
  auto dock = runningWithBundle("com.apple.dock");
  if (!dock) return "Dock: the Dock process is not running.";
  AXWalkOptions options;
  options.limit = kDockRowLimit;
  options.budgetSeconds = kDockBudgetSeconds;
  // The heading invites the agent to press these rows, which works only if each has an id in the
  // registry.
  options.registerRows = true;
  options.dedupe = true;
  options.roleMatches = [](std::string_view role) { return role == "AXDockItem"; };
  std::vector<AXElementInfo> rows = walkAXInfo(axApplicationElement(dock->pid), options);
  if (rows.empty()) return "Dock: no AXDockItem elements found. If the Dock is hidden, reveal it first.";
  std::vector<std::string> lines;
  // The walk already delivered the frame, so the centre is worked out from it instead of reading
  // position and size again.
  for (const AXElementInfo& row : rows) lines.push_back(describeElement(row) + centreText(row.frame.origin, row.frame.size));
  return "Dock (" + std::to_string(rows.size()) +
         " items; press_element launches or reveals one, and AXShowMenu opens its context menu):\n" +
         joinedLines(lines);
}

// Goes from the Finder process to its desktop surface and lists that surface's direct children.
// Each failing step has its own message, so the agent can tell a missing process from a hidden
// desktop or an empty one.
std::string desktopIconsReport() {
  auto finder = runningWithBundle("com.apple.finder");
  if (!finder) return "Desktop: Finder is not running.";
  auto surface = desktopSurface(axApplicationElement(finder->pid), kDesktopSearchDepth);
  if (!surface) {
    return "Desktop: could not find the desktop surface in Finder's accessibility tree. macOS exposes it as a scroll "
           "area hanging off the Finder process rather than as a window, and it disappears entirely when \"Show "
           "Items on Desktop\" is off or a window is covering it.";
  }
  auto icons = elementList(*surface, "AXChildren");
  if (!icons || icons->empty()) return "Desktop: the desktop surface is present but empty.";
  ElementRegistry& registry = ElementRegistry::shared();
  std::vector<std::string> lines;
  // With 400 icons the heading says 400, and 150 lines follow. Icons past the limit are not
  // registered and so have no id to act on.
  for (std::size_t i = 0; i < icons->size() && i < kDesktopLineLimit; ++i) {
    const AXElement& icon = (*icons)[i];
    lines.push_back(std::to_string(registry.registerElement(icon)) + ": " + axString(icon, "AXRole") + " \"" +
                    axLabel(icon) + "\"" + centreTextOf(icon));
  }
  return "Desktop items (" + std::to_string(icons->size()) + "; press_element selects, and a double Click opens):\n" +
         joinedLines(lines);
}

// These processes may run with nothing on screen, so having a window, not merely running, is what
// counts as an open overlay. Each owner gets one line holding all its windows.
std::string systemOverlayReport() {
  ElementRegistry& registry = ElementRegistry::shared();
  std::vector<std::string> lines;
  for (const SystemUIOwner& owner : kSystemUIOwners) {
    auto app = runningWithBundle(owner.bundleIdentifier);
    if (!app) continue;
    auto windows = elementList(axApplicationElement(app->pid), "AXWindows");
    if (!windows || windows->empty()) continue;
    std::string line = std::string(owner.label) + " \u2014 ";
    // Notification banners and the like show what the user chose to protect.
    const bool hideTitles = isProtectedApp(*app);
    for (std::size_t i = 0; i < windows->size(); ++i) {
      // For a protected application the title is not even read. The window is still registered, so
      // its id stays usable.
      std::string title = hideTitles ? kHiddenTitle : axString((*windows)[i], "AXTitle");
      if (title.empty()) title = "(untitled)";
      line += (i == 0 ? "" : ", ") + std::to_string(registry.registerElement((*windows)[i])) + ": \"" + title + "\"";
    }
    lines.push_back(std::move(line));
  }
  if (lines.empty()) {
    return "System overlays: none open. Spotlight, Control Centre, Notification Centre, Launchpad and Mission "
           "Control each own a window only while they are showing.";
  }
  return "System overlays currently open (each id is a window id for inspect_window):\n" + joinedLines(lines);
}

}  // namespace

// Case matters and nothing is trimmed, so "Dock" or " dock" gives none.
std::optional<DesktopSection> desktopSectionFrom(std::string_view text) {
  if (text == "all") return DesktopSection::all;
  if (text == "menubar") return DesktopSection::menubar;
  if (text == "dock") return DesktopSection::dock;
  if (text == "desktop") return DesktopSection::desktop;
  if (text == "overlays") return DesktopSection::overlays;
  return std::nullopt;
}

ToolText inspectDesktop(DesktopSection section) {
  Clock& clock = platform().clock();
  const Clock::TimePoint deadline =
      clock.now() + std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(kMenuBarScanSeconds));
  std::vector<std::string> reports;
  const bool all = section == DesktopSection::all;
  // The menu bar goes first because its deadline is already running; any report placed before it
  // would eat into the five seconds.
  if (all || section == DesktopSection::menubar) reports.push_back(menuBarExtrasReport(deadline));
  if (all || section == DesktopSection::dock) reports.push_back(dockReport());
  if (all || section == DesktopSection::desktop) reports.push_back(desktopIconsReport());
  if (all || section == DesktopSection::overlays) reports.push_back(systemOverlayReport());
  std::string text;
  for (const std::string& report : reports) text += (text.empty() ? "" : "\n\n") + report;
  return text;
}

// Works level by level, so a shallow scroll area wins over a deeper one, and the root itself is
// tested first.
std::optional<AXElement> desktopSurface(const AXElement& root, int maxDepth) {
  std::vector<AXElement> level{root};
  for (int depth = 0;; ++depth) {
    std::vector<AXElement> next;
    for (const AXElement& element : level) {
      if (axString(element, "AXRole") == "AXScrollArea") return element;
      auto children = elementList(element, "AXChildren");
      if (!children) continue;
      for (std::size_t i = 0; i < children->size() && i < kChildrenPerLevel; ++i) next.push_back((*children)[i]);
    }
    // Tested after the whole level has been examined, so a maxDepth of 3 covers levels 0, 1, 2 and
    // 3, and 0 looks at the root alone.
    if (next.empty() || depth == maxDepth) return std::nullopt;
    level = std::move(next);
  }
}

}  // namespace nurlo
