// What the shell wants the main window to show: one navigation item, set by
// the shell before it opens the window and written back by the window as
// the user picks tabs. Storing the item it already holds is no change, so the
// window and the shell come to rest at once.
#pragma once

#include <functional>
#include <vector>

#include "ui/screens/sidebar_item.h"

namespace nurlo::ui {

class AppNavigation {
 public:
  using Observer = std::function<void()>;
  using Token = unsigned;

  SidebarItem selection() const { return selection_; }
  // Tells the observers at once, and only when the item changed.
  void setSelection(SidebarItem item);

  Token subscribe(Observer observer);
  void unsubscribe(Token token);

 private:
  SidebarItem selection_ = SidebarItem::home;
  std::vector<std::pair<Token, Observer>> observers_;
  Token next_ = 1;
};

}  // namespace nurlo::ui
