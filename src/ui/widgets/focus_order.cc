/*
 * Lists the controls Tab can reach by walking widgets depth first, and steps the focus along that
 * list. Walk goes through a widget's layout before its plain children, so a control held by a
 * layout keeps its place there. moveFocus builds the list afresh on each call, so no widget
 * pointer outlives a change to the screen.
 */
#include "ui/widgets/focus_order.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <unordered_set>

#include "ui/widgets/page_scroll_area.h"

namespace nurlo::ui {

namespace {

bool takesTab(const QWidget& widget) {
  // A scroll area lets its content take the focus, not itself; a page
  // takes it too, to scroll by the keys.
  return widget.isEnabled() && (widget.focusPolicy() & Qt::TabFocus) && !widget.focusProxy() &&
         (!qobject_cast<const QScrollArea*>(&widget) || dynamic_cast<const PageScrollArea*>(&widget));
}

class Walk {
 public:
  void visit(QWidget* widget) {
    // A widget in a layout is also among its parent's children and is met twice; the failed insert
    // drops the second meeting. A hidden widget ends the walk for all it holds.
    if (!seen_.insert(widget).second || !widget->isVisible()) return;
    if (takesTab(*widget)) order.push_back(widget);
    if (QLayout* layout = widget->layout()) visit(layout);
    for (QObject* child : widget->children()) {
      auto* each = qobject_cast<QWidget*>(child);
      if (each && !each->isWindow()) visit(each);
    }
  }

  std::vector<QWidget*> order;

 private:
  void visit(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
      QLayoutItem* item = layout->itemAt(i);
      if (QWidget* widget = item->widget()) {
        if (!widget->isWindow()) visit(widget);
      } else if (QLayout* inner = item->layout()) {
        visit(inner);
      }
    }
  }

  std::unordered_set<QWidget*> seen_;
};

void showInScrollArea(QWidget* widget) {
  for (QWidget* each = widget->parentWidget(); each; each = each->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(each)) {
      area->ensureWidgetVisible(widget, 0, 16);
      return;
    }
  }
}

}  // namespace

std::vector<QWidget*> focusOrder(QWidget* root) {
  Walk walk;
  walk.visit(root);
  return walk.order;
}

bool moveFocus(QWidget* root, bool next) {
  const std::vector<QWidget*> order = focusOrder(root);
  if (order.empty()) return false;
  const auto n = static_cast<std::ptrdiff_t>(order.size());
  // The focused control, or the one that holds it (a field's inner editor).
  std::ptrdiff_t at = -1;
  for (QWidget* focus = QApplication::focusWidget(); focus && at < 0; focus = focus->parentWidget()) {
    if (auto found = std::ranges::find(order, focus); found != order.end()) at = found - order.begin();
    if (focus == root) break;
  }
  // Adding n keeps the remainder from going negative: with n = 4, back from 0 gives (-1 + 4) % 4 =
  // 3, and on from 3 gives (4 + 4) % 4 = 0.
  const std::ptrdiff_t to = at < 0 ? (next ? 0 : n - 1) : ((next ? at + 1 : at - 1) + n) % n;
  QWidget* target = order[static_cast<size_t>(to)];
  target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  showInScrollArea(target);
  return true;
}

}  // namespace nurlo::ui
