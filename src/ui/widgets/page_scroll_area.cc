#include "ui/widgets/page_scroll_area.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

namespace nurlo::ui {

namespace {
// Room kept above and below a control brought into view: its focus ring's.
constexpr int kRoom = 16;
}  // namespace

PageScrollArea::PageScrollArea(QWidget* parent) : QScrollArea(parent) {
  // The ring of a focused page lies inside its edges, over the content.
  setProperty("ringInside", true);
  // The viewport stands in for the page by default, and a screen reader
  // would read it, unnamed, as focused beside the page: the page takes the
  // focus itself.
  viewport()->setFocusProxy(nullptr);
  rangeChanged(0);
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) { rangeChanged(maximum); });
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now) showFocusIn(*this, *now);
  });
}

PageScrollArea::~PageScrollArea() { disconnect(focusWatch_); }

void PageScrollArea::showFocusIn(QScrollArea& area, QWidget& focused) {
  QWidget* content = area.widget();
  if (!content || !content->isAncestorOf(&focused)) return;
  // The nearest scroll area around the control shows it; this one shows
  // that area.
  QWidget* shown = &focused;
  for (QWidget* each = focused.parentWidget(); each && each != content; each = each->parentWidget()) {
    if (auto* inner = qobject_cast<QScrollArea*>(each)) {
      shown = inner;
      break;
    }
  }
  // Only up and down: a page as wide as the window never moves sideways.
  const QRect rect(shown->mapTo(content, QPoint(0, 0)), shown->size());
  QScrollBar* bar = area.verticalScrollBar();
  const int height = area.viewport()->height();
  const int top = rect.top() - kRoom;
  const int bottom = rect.bottom() + 1 + kRoom;
  if (top < bar->value() || bottom - top > height) bar->setValue(top);
  else if (bottom > bar->value() + height) bar->setValue(bottom - height);
}

// A page with nothing to scroll is no stop: Tab would land on nothing.
void PageScrollArea::rangeChanged(int maximum) { setFocusPolicy(maximum > 0 ? Qt::StrongFocus : Qt::NoFocus); }

void PageScrollArea::keyPressEvent(QKeyEvent* event) {
  QScrollBar* bar = verticalScrollBar();
  const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (event->key()) {
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_Space:
      action = modifiers & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd;
      break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    default: break;
  }
  if (action == QAbstractSlider::SliderNoAction || (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier))) {
    QScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
  // A page down keeps the last fifth of what was shown, as a browser does: a
  // row cut by the edge shows whole on one side of the move or the other.
  const int page = std::max(bar->singleStep(), viewport()->height() * 4 / 5);
  if (action == QAbstractSlider::SliderPageStepAdd) bar->setValue(bar->value() + page);
  else if (action == QAbstractSlider::SliderPageStepSub) bar->setValue(bar->value() - page);
  else bar->triggerAction(action);
}

}  // namespace nurlo::ui
