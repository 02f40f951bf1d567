/*
 * Holds the selected item and calls the observers when it changes, after the new item is stored,
 * so they can read it at once.
 */
#include "ui/screens/app_navigation.h"

#include <algorithm>

namespace nurlo::ui {

void AppNavigation::setSelection(SidebarItem item) {
  if (item == selection_) return;
  selection_ = item;
  auto current = observers_;  // an observer may unsubscribe while told
  for (auto& [token, observer] : current) observer();
}

AppNavigation::Token AppNavigation::subscribe(Observer observer) {
  observers_.emplace_back(next_, std::move(observer));
  return next_++;
}

// An observer removed during a round is still called in that round.
void AppNavigation::unsubscribe(Token token) {
  std::erase_if(observers_, [&](const auto& entry) { return entry.first == token; });
}

}  // namespace nurlo::ui
