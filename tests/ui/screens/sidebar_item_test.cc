#include "ui/screens/sidebar_item.h"

#include <gtest/gtest.h>

#include <vector>

namespace nurlo::ui {
namespace {

TEST(SidebarItem, RawValuesAreTheExactCaseNames) {
  const std::pair<std::string_view, std::optional<SidebarItem>> cases[] = {
      {"home", SidebarItem::home},        {"account", SidebarItem::account}, {"settings", SidebarItem::settings},
      {"Home", std::nullopt},             {"", std::nullopt},                {"tools", std::nullopt},
      {"live", std::nullopt},             {"home ", std::nullopt},
  };
  for (const auto& [raw, item] : cases) EXPECT_EQ(sidebarItemFrom(raw), item) << raw;
  for (auto item : allSidebarItems()) EXPECT_EQ(sidebarItemFrom(id(item)), item);
}

TEST(SidebarItem, ListsTitlesAndSymbols) {
  std::vector<std::string_view> titles;
  for (auto item : allSidebarItems()) titles.push_back(title(item));
  EXPECT_EQ(titles, (std::vector<std::string_view>{"Home", "Automations", "Activity", "Flows", "Access",
                                                   "Settings", "Account"}));
  std::vector<std::string_view> primary;
  for (auto item : primarySidebarItems()) primary.push_back(id(item));
  EXPECT_EQ(primary, (std::vector<std::string_view>{"home", "automations", "activity", "access", "settings"}));
  EXPECT_EQ(symbolName(SidebarItem::home), "macwindow");
  EXPECT_EQ(symbolName(SidebarItem::account), "person.crop.circle");
}

TEST(SidebarItem, MapsToTabsAndBack) {
  const std::pair<SidebarItem, std::optional<DeckTab>> toTab[] = {
      {SidebarItem::home, DeckTab::live},         {SidebarItem::automations, DeckTab::tools},
      {SidebarItem::activity, DeckTab::activity}, {SidebarItem::flows, DeckTab::flows},
      {SidebarItem::access, DeckTab::access},     {SidebarItem::settings, DeckTab::connections},
      {SidebarItem::account, std::nullopt},
  };
  for (const auto& [item, tab] : toTab) EXPECT_EQ(tabFor(item), tab) << id(item);
  // Every tab writes the item that shows it again; none writes account.
  for (auto tab : allDeckTabs()) {
    EXPECT_EQ(tabFor(sidebarItemFor(tab)), tab) << id(tab);
    EXPECT_NE(sidebarItemFor(tab), SidebarItem::account);
  }
}

}  // namespace
}  // namespace nurlo::ui
