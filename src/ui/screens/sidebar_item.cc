/*
 * Maps each sidebar item to its id, title, symbol and deck tab, and back from an id or a tab. One
 * constant table, kRows, answers these lookups: by position from an item, by a search from an id
 * or a tab. The text views point to string literals and the spans to constant arrays, so callers
 * may hold them for the life of the program.
 */
#include "ui/screens/sidebar_item.h"

#include <array>

namespace nurlo::ui {

namespace {

struct Row {
  SidebarItem item;
  std::string_view id;
  std::string_view title;
  std::string_view symbol;
  std::optional<DeckTab> tab;
};

// Row order must follow the enumerators of SidebarItem, since rowOf() uses the item's value as the
// index: settings is 5 and kRows[5] is its row. A new item needs a row at its own position and an
// entry in kAll.
constexpr std::array kRows{
    Row{SidebarItem::home, "home", "Home", "macwindow", DeckTab::live},
    Row{SidebarItem::automations, "automations", "Automations", "sparkles", DeckTab::tools},
    Row{SidebarItem::activity, "activity", "Activity", "clock", DeckTab::activity},
    Row{SidebarItem::flows, "flows", "Flows", "arrow.triangle.branch", DeckTab::flows},
    Row{SidebarItem::access, "access", "Access", "checkmark.shield", DeckTab::access},
    Row{SidebarItem::settings, "settings", "Settings", "gearshape", DeckTab::connections},
    Row{SidebarItem::account, "account", "Account", "person.crop.circle", std::nullopt},
};

constexpr std::array kAll{SidebarItem::home,   SidebarItem::automations, SidebarItem::activity,
                          SidebarItem::flows,  SidebarItem::access,      SidebarItem::settings,
                          SidebarItem::account};
constexpr std::array kPrimary{SidebarItem::home, SidebarItem::automations, SidebarItem::activity,
                              SidebarItem::access, SidebarItem::settings};

const Row& rowOf(SidebarItem item) { return kRows[static_cast<size_t>(item)]; }

}  // namespace

std::string_view id(SidebarItem item) { return rowOf(item).id; }
std::string_view title(SidebarItem item) { return rowOf(item).title; }
std::string_view symbolName(SidebarItem item) { return rowOf(item).symbol; }

std::optional<SidebarItem> sidebarItemFrom(std::string_view rawValue) {
  for (const auto& row : kRows) {
    if (row.id == rawValue) return row.item;
  }
  return std::nullopt;
}

std::span<const SidebarItem> allSidebarItems() { return kAll; }
std::span<const SidebarItem> primarySidebarItems() { return kPrimary; }

std::optional<DeckTab> tabFor(SidebarItem item) { return rowOf(item).tab; }

SidebarItem sidebarItemFor(DeckTab tab) {
  for (const auto& row : kRows) {
    // An empty optional equals no tab, so the account row is passed over; connections finds
    // settings.
    if (row.tab == tab) return row.item;
  }
  return SidebarItem::home;  // every tab has a row above
}

}  // namespace nurlo::ui
