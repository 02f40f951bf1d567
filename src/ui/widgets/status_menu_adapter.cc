/*
 * Builds a menu from the controller's rows and hangs it on a tray icon. Each build runs from
 * facts_() through StatusMenuController::rows() to fill(), and a chosen command goes back to
 * controller_.perform(). The menu lives as long as the adapter and can be rebuilt without a tray;
 * the icon is made only at launch.
 */
#include "ui/widgets/status_menu_adapter.h"

#include <QApplication>
#include <QStyle>
#include <QSystemTrayIcon>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

StatusMenuAdapter::StatusMenuAdapter(Facts facts, QObject* parent) : QObject(parent), facts_(std::move(facts)) {
  connect(&statusMenu_, &QMenu::aboutToShow, this, [this] { rebuildMenu(); });
}

// The icon has no parent and does not own its menu, so it is deleted here, before the member menu
// it points to goes.
StatusMenuAdapter::~StatusMenuAdapter() { delete extra_; }

void StatusMenuAdapter::applicationDidFinishLaunching() {
  controller_.applicationDidFinishLaunching();
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  // The application's icon, or else a stock one: a tray item cannot show a
  // bare title.
  QIcon icon = QApplication::windowIcon();
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
  extra_ = new QSystemTrayIcon(icon);
  extra_->setToolTip("Nurlo");
  extra_->setContextMenu(&statusMenu_);
  // Gives the menu its rows before the icon shows, ahead of the first aboutToShow.
  rebuildMenu();
  extra_->show();
}

void StatusMenuAdapter::rebuildMenu() {
  // clear() leaves the submenus the last build made (they are children, not
  // actions), so they go explicitly.
  for (QMenu* submenu : statusMenu_.findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete submenu;
  statusMenu_.clear();
  fill(statusMenu_, StatusMenuController::rows(facts_()));
}

void StatusMenuAdapter::fill(QMenu& menu, const std::vector<StatusMenuItem>& items) {
  for (const auto& item : items) {
    const QString title = menuText(item.title);
    switch (item.kind) {
      case StatusMenuItem::Kind::separator:
        menu.addSeparator();
        break;
      case StatusMenuItem::Kind::info:
        menu.addAction(title)->setEnabled(false);
        break;
      case StatusMenuItem::Kind::command: {
        QAction* action = menu.addAction(title);
        if (item.representedObject) action->setData(QString::fromStdString(*item.representedObject));
        // The row is captured by value, because the click comes long after `items` may be gone.
        connect(action, &QAction::triggered, this, [this, item] { controller_.perform(item); });
        break;
      }
      case StatusMenuItem::Kind::submenu:
        // addMenu() makes the submenu a child of `menu`, which is how rebuildMenu() finds it;
        // deeper ones go with their parent.
        fill(*menu.addMenu(title), item.submenu);
        break;
    }
  }
}

}  // namespace nurlo::ui
