/*
 * Builds the two text listings in which a client finds element ids: the windows of an application,
 * then the interactive elements below one of them. The ids link the two, since windowLine
 * registers each window it prints and inspectWindow looks such an id up before walking. Both call
 * the WebAXEnabler for the process before reading its tree. An unknown application or id comes
 * back as a failed result, while an empty listing is an ordinary answer.
 */
#include "accessibility/ax_inspection.h"

#include <cmath>
#include <variant>
#include <vector>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "accessibility/ax_tree_walk.h"
#include "accessibility/element_registry.h"
#include "accessibility/web_ax_enabler.h"
#include "config/server_config.h"
#include "cursor/agent_cursor.h"
#include "platform/platform.h"
#include "security/app_identity.h"
#include "system/app_resolution.h"

namespace nurlo {
namespace {

constexpr std::size_t kWindowRowLimit = 200;
constexpr double kWindowBudget = 2;

// Drops the fraction toward zero, so 12.9 prints as 12 and -3.7 as -3.
std::string whole(double value) { return std::to_string(static_cast<int64_t>(std::trunc(value))); }

// A missing, failed or non-Boolean attribute counts as false, which simply leaves the mark off the
// line.
bool flag(AXElementReads& reads, std::string_view attribute) {
  const auto& value = reads.attribute(attribute);
  const bool* on = value ? std::get_if<bool>(&*value) : nullptr;
  return on && *on;
}

std::string windowLine(AXElementReads& window, bool hideTitle) {
  // Passing the reads rather than the bare element shares one cache between registration and the
  // line built below.
  const int64_t id = ElementRegistry::shared().registerElement(window);
  // When titles are hidden AXTitle is not read here, and because the replacement text is not
  // empty, the AXDocument fallback, which could name the open document, is not reached either.
  std::string title = hideTitle ? kHiddenTitle : window.string("AXTitle");
  if (title.empty()) title = window.string("AXDocument");
  if (title.empty()) title = "(untitled)";
  std::string line = std::to_string(id) + ": \"" + title + "\"";
  if (flag(window, "AXMain")) line += " [main]";
  if (flag(window, "AXMinimized")) line += " [minimized]";
  auto position = window.position();
  auto size = window.size();
  if (position && size)
    line += " at (" + whole(position->x) + ", " + whole(position->y) + ") " + whole(size->width) + "x" +
            whole(size->height);
  return line;
}

}  // namespace

bool isProtectedApp(const RunningApplication& application) {
  return isProtectedApplication(AppIdentity::from(application), sharedActiveConfig()->policy.protectedApps);
}

ToolText inspectApplication(const std::optional<std::string>& nameOrBundleId, ProtectedTitles titles) {
  auto app = resolveApp(nameOrBundleId);
  if (!app) return ToolText::failed("No matching running application found.");
  const std::string heading = app->localizedName.value_or("app") + " (pid " + std::to_string(app->pid) + ")";
  const bool hideTitles =
      titles == ProtectedTitles::hidden && isProtectedApp(*app);
  WebAXEnabler::shared().enable(app->pid);
  AXElementReads appReads(axApplicationElement(app->pid));
  // The windows pointer below refers to the answer cached in appReads, so appReads has to outlive
  // the loop.
  const auto& windowsValue = appReads.attribute("AXWindows");
  const auto* windows = windowsValue ? std::get_if<std::vector<AXElement>>(&*windowsValue) : nullptr;
  if (!windows || windows->empty()) return heading + " has no AX-visible windows.";
  std::string text = heading + " windows:";
  for (const AXElement& window : *windows) {
    AXElementReads reads(window);
    text.append("\n").append(windowLine(reads, hideTitles));
  }
  return text;
}

ToolText inspectWindow(int64_t id) {
  ElementRegistry& registry = ElementRegistry::shared();
  auto lookup = registry.lookUp(id);
  // This points into lookup, which must stay in scope for as long as the element is used.
  const auto* live = std::get_if<ElementRegistry::Live>(&lookup);
  if (!live) return ToolText::failed(registry.explainMissing(id, "inspect_application"));

  if (auto pid = platform().accessibility().processId(live->element)) WebAXEnabler::shared().enable(*pid);
  if (auto centre = axCentre(live->element)) showMarker(*centre, MarkerKind::move);

  AXWalkOptions options;
  options.limit = kWindowRowLimit;
  options.budgetSeconds = kWindowBudget;
  // Gives each listed row an id that a later call can refer to.
  options.registerRows = true;
  auto rows = walkAXInfo(live->element, options);
  if (rows.empty()) return "No interactive elements found under element " + std::to_string(id) + ".";
  std::string text;
  for (const auto& row : rows) text.append(text.empty() ? "" : "\n").append(describeElement(row));
  return text;
}

}  // namespace nurlo
