/*
 * Tests the two mappings around sidebar items: raw text to item, and item to deck tab and back.
 * Each table gives the expected answers, and a loop over all items or all tabs then checks that
 * the mappings agree with each other.
 */
#include "ui/screens/sidebar_item.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

TEST(SidebarItem, RawValuesAreTheExactCaseNames) {
  // Matching is exact: a capital letter, a trailing space or the name of a tab such as "live"
  // gives no item.
  const std::pair<std::string_view, std::optional<SidebarItem>> cases[] = {
      {"home", SidebarItem::home},        {"account", SidebarItem::account}, {"settings", SidebarItem::settings},
      {"Home", std::nullopt},             {"", std::nullopt},                {"tools", std::nullopt},
      {"live", std::nullopt},             {"home ", std::nullopt},
  };
  for (const auto& [raw, item] : cases) EXPECT_EQ(sidebarItemFrom(raw), item) << raw;
  for (auto item : allSidebarItems()) EXPECT_EQ(sidebarItemFrom(id(item)), item);
}

TEST(SidebarItem, MapsToTabsAndBack) {
  const std::pair<SidebarItem, std::optional<DeckTab>> toTab[] = {
      {SidebarItem::home, DeckTab::live},         {SidebarItem::automations, DeckTab::tools},
      {SidebarItem::activity, DeckTab::activity}, {SidebarItem::flows, DeckTab::flows},
      {SidebarItem::access, DeckTab::access},     {SidebarItem::settings, DeckTab::connections},
      {SidebarItem::account, std::nullopt},
  };
  // account is the one item here without a tab, so callers must be ready for an empty optional.
  for (const auto& [item, tab] : toTab) EXPECT_EQ(tabFor(item), tab) << id(item);
  // Every tab writes the item that shows it again; none writes account.
  for (auto tab : allDeckTabs()) {
    EXPECT_EQ(tabFor(sidebarItemFor(tab)), tab) << id(tab);
    EXPECT_NE(sidebarItemFor(tab), SidebarItem::account);
  }
}

}  // namespace
}  // namespace nurlo::ui
