/*
 * Answers a screen reader's questions about a scroll area from a list worked out anew at each
 * call. The factory that install() registers hands Qt one of these objects; counting, indexing and
 * hit testing then all go through parts(), so they agree on the order and on what shows. An index
 * holds only until a bar or corner appears or goes, so child() checks it against a fresh list.
 */
#include "ui/widgets/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace nurlo::ui {

namespace {

// Qt asks with the object's class name, then with each base class's, until a factory answers;
// nullptr passes the question on.
QAccessibleInterface* scrollAreaAccessible(const QString& key, QObject* object) {
  // Only where Qt itself would read the object as a plain scroll area: a
  // text field or a list, scroll areas too, keeps its own reading.
  if (key != QLatin1String("QScrollArea") && key != QLatin1String("QAbstractScrollArea")) return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  return area ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

ScrollAreaAccessible::ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

void ScrollAreaAccessible::install() {
  static const bool installed = [] {
    QAccessible::installFactory(&scrollAreaAccessible);
    return true;
  }();
  (void)installed;
}

QAbstractScrollArea* ScrollAreaAccessible::area() const { return static_cast<QAbstractScrollArea*>(widget()); }

QList<QWidget*> ScrollAreaAccessible::parts() const {
  QList<QWidget*> parts;
  if (QWidget* view = area()->viewport()) parts.append(view);
  for (QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
    // A bar stands in a container of its own, which is what is read.
    if (bar && bar->isVisible()) parts.append(bar->parentWidget());
  }
  if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible()) parts.append(corner);
  return parts;
}

// The base check comes first: once the widget is gone, area() must not be followed.
bool ScrollAreaAccessible::isValid() const { return QAccessibleWidget::isValid() && area()->viewport(); }

int ScrollAreaAccessible::childCount() const { return static_cast<int>(parts().size()); }

QAccessibleInterface* ScrollAreaAccessible::child(int index) const {
  const QList<QWidget*> now = parts();
  return index >= 0 && index < now.size() ? QAccessible::queryAccessibleInterface(now.at(index)) : nullptr;
}

int ScrollAreaAccessible::indexOfChild(const QAccessibleInterface* child) const {
  if (!child || !child->object()) return -1;
  // A bar that has since hidden is no longer among the parts and gives -1, as a null child does.
  return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
}

QAccessibleInterface* ScrollAreaAccessible::childAt(int x, int y) const {
  if (!area()->isVisible()) return nullptr;
  for (QWidget* part : parts()) {
    // Readers ask in screen coordinates, so each part's rectangle is moved there first; the first
    // part that holds the point wins.
    if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) return QAccessible::queryAccessibleInterface(part);
  }
  return nullptr;
}

}  // namespace nurlo::ui
