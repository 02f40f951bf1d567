/*
 * Walks from an application to its menu bar, then to a top-level menu and one of its items,
 * pressing the last two through accessibility. The menu is pressed before its items are read, so
 * failures after that point speak of a menu already opened. Each level is read through its own
 * AXElementReads, and titles are matched on the lists those reads return.
 */
#include "accessibility/menu_invocation.h"

#include <variant>
#include <vector>

#include "accessibility/ax_attributes.h"
#include "accessibility/ax_element_reads.h"
#include "cursor/agent_cursor.h"
#include "cursor/caption_text.h"
#include "platform/platform.h"
#include "support/text_folding.h"
#include "system/app_resolution.h"

namespace nurlo {
namespace {

// None when the attribute is absent or holds something other than a list; an empty list comes back
// as a list, so a caller that needs an entry checks for it. The list is copied out and does not
// depend on the reads object afterwards.
std::optional<std::vector<AXElement>> elementList(AXElementReads& reads, std::string_view attribute) {
  const auto& value = reads.attribute(attribute);
  const auto* list = value ? std::get_if<std::vector<AXElement>>(&*value) : nullptr;
  if (!list) return std::nullopt;
  return *list;
}

// The first element whose AXTitle equals the title ignoring case.
std::optional<AXElement> titled(const std::vector<AXElement>& elements, const std::string& title) {
  for (const AXElement& element : elements)
    if (TextFolding::equalsIgnoringCase(axString(element, "AXTitle"), title)) return element;
  return std::nullopt;
}

}  // namespace

ToolText invokeMenu(const std::optional<std::string>& app, const std::string& menu, const std::string& item) {
  auto target = resolveApp(app);
  // A name that resolves to nothing is retried as if none had been given, so the failure below
  // means both lookups came back empty.
  if (!target) target = resolveApp(std::nullopt);
  if (!target) return ToolText::failed("No matching running application found.");
  const std::string name = target->localizedName.value_or("app");
  Accessibility& accessibility = platform().accessibility();

  AXElementReads appReads(axApplicationElement(target->pid));
  const auto& barValue = appReads.attribute("AXMenuBar");
  const AXElement* bar = barValue ? std::get_if<AXElement>(&*barValue) : nullptr;
  // Covers an attribute that is absent or of another type, and also an element value that is
  // present but null.
  if (!bar || !*bar) return ToolText::failed(name + " has no accessible menu bar.");
  AXElementReads barReads(*bar);
  auto topLevel = elementList(barReads, "AXChildren");
  if (!topLevel) return ToolText::failed("Menu bar has no items.");
  const auto path = statusFragment(menu + " \u25B8 " + item, 26);
  setStatus(path ? std::optional<std::string>("\U0001F4CB " + *path) : std::nullopt);

  auto top = titled(*topLevel, menu);
  if (!top) return ToolText::failed("No top-level menu named \"" + menu + "\".");
  if (auto centre = axCentre(*top)) showMarker(*centre, MarkerKind::click);
  (void)accessibility.performAction(*top, "AXPress");

  const ToolText noItems = ToolText::failed("Opened \"" + menu + "\" but found no items.");
  AXElementReads topReads(*top);
  auto opened = elementList(topReads, "AXChildren");
  if (!opened || opened->empty()) return noItems;
  // The items are not direct children of the top-level entry: its first child is the menu that
  // holds them, hence a second read one level down.
  AXElementReads menuReads(opened->front());
  auto items = elementList(menuReads, "AXChildren");
  if (!items) return noItems;

  if (auto chosen = titled(*items, item)) {
    if (auto centre = axCentre(*chosen)) showMarker(*centre, MarkerKind::click);
    auto pressed = accessibility.performAction(*chosen, "AXPress");
    if (!pressed)
      return ToolText::failed("Found " + menu + " > " + item + " but AXPress failed (error " +
                              std::to_string(axErrorCode(pressed.error())) + ").");

    return "Invoked " + menu + " > " + item + " via the Accessibility API. Real cursor was not moved.";
  }
  (void)accessibility.performAction(*top, "AXCancel");
  return ToolText::failed("Opened \"" + menu + "\" but no item named \"" + item + "\" was found.");

}

}  // namespace nurlo
