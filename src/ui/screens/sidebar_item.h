// What the shell asks the main window to show, in the navigation of an
// earlier layout: the shell publishes one item and the window turns it into a
// tab (or the More sheet), and writes the item of every tab the user picks.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "ui/components/deck_tab.h"

namespace nurlo::ui {

enum class SidebarItem { home, automations, activity, flows, access, settings, account };

std::string_view id(SidebarItem item);  // also the raw value
std::string_view title(SidebarItem item);
std::string_view symbolName(SidebarItem item);
// Only the exact case names make an item: "home", not "Home".
std::optional<SidebarItem> sidebarItemFrom(std::string_view rawValue);
std::span<const SidebarItem> allSidebarItems();
// The five of the old sidebar: without flows and account.
std::span<const SidebarItem> primarySidebarItems();

// The tab an item shows; none for account, which opens the More sheet.
std::optional<DeckTab> tabFor(SidebarItem item);
// The item the window writes back when a tab becomes selected.
SidebarItem sidebarItemFor(DeckTab tab);

}  // namespace nurlo::ui
