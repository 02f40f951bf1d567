/*
 * Checks that navigation starts at home and calls its subscribers only for a real change: settings
 * set twice tells once, and after unsubscribing even a real change tells nothing.
 */
#include "ui/screens/app_navigation.h"

#include <gtest/gtest.h>

namespace nurlo::ui {
namespace {

TEST(AppNavigation, StartsAtHomeAndTellsOnlyChanges) {
  AppNavigation navigation;
  EXPECT_EQ(navigation.selection(), SidebarItem::home);
  int told = 0;
  auto token = navigation.subscribe([&] { ++told; });
  navigation.setSelection(SidebarItem::home);
  EXPECT_EQ(told, 0);
  navigation.setSelection(SidebarItem::settings);
  navigation.setSelection(SidebarItem::settings);
  EXPECT_EQ(told, 1);
  navigation.unsubscribe(token);
  navigation.setSelection(SidebarItem::home);
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace nurlo::ui
