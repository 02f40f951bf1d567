#include "ui/widgets/focus_ring.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "ui/design/contrast.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {

// Lives under whichever widget holds the focused control; a parent that
// goes takes it along, and the next focus change makes another.
QPointer<FocusRing>& ring() {
  static QPointer<FocusRing> shown;
  return shown;
}

bool installed = false;

// A page that scrolls by the keys: it fills its part of the window, so its
// ring lies just inside its edges.
bool ringsInside(const QWidget& widget) { return widget.property("ringInside").toBool(); }

// What acts on a key: a button, a field, a choice. A view that holds the
// focus only to hear its keys (a card, a step of the onboarding) gets no
// ring around its whole self.
bool isControl(const QWidget& widget) {
  return (widget.focusPolicy() & Qt::TabFocus) &&
         (ringsInside(widget) || qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
          qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget) ||
          qobject_cast<const QAbstractSlider*>(&widget) || qobject_cast<const QTextEdit*>(&widget) ||
          qobject_cast<const QPlainTextEdit*>(&widget));
}

}  // namespace

void FocusRing::install() {
  if (installed) return;
  installed = true;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, [](QWidget*, QWidget* now) {
    if (!ring()) ring() = new FocusRing;
    ring()->follow(now);
  });
}

FocusRing* FocusRing::current() { return ring() && ring()->isVisible() ? ring().data() : nullptr; }

FocusRing::FocusRing() {
  setObjectName("focusRing");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
}

void FocusRing::follow(QWidget* widget) {
  for (const auto& watched : watched_)
    if (watched) watched->removeEventFilter(this);
  watched_.clear();
  target_ = nullptr;
  if (!widget || widget->isWindow() || !isControl(*widget) || !widget->parentWidget()) {
    hide();
    return;
  }
  target_ = widget;
  // The ring moves with the control and with everything between the two
  // when a layout moves it.
  for (QWidget* each = widget; each && !each->isWindow(); each = each->parentWidget()) {
    each->installEventFilter(this);
    watched_.emplace_back(each);
  }
  place();
}

// The ring lies just outside the control, so it needs a holder with room
// for it on every side: the control's parent may hug the control (a dialog's
// button box, a panel's content), and would cut the ring to a bar. It goes
// up to the nearest ancestor that has the room, but never above a scroll
// area's viewport, which hides what lies outside it for the control too.
QWidget* FocusRing::holder() const {
  const QRect around = target_->rect().adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth);
  QWidget* chosen = target_->parentWidget();
  for (QWidget* each = chosen; each; each = each->parentWidget()) {
    const QRect inEach(target_->mapTo(each, around.topLeft()), around.size());
    const bool last = each->isWindow() ||
                      (each->parentWidget() && qobject_cast<QAbstractScrollArea*>(each->parentWidget()) &&
                       static_cast<QAbstractScrollArea*>(each->parentWidget())->viewport() == each);
    if (!each->rect().contains(inEach)) chosen = last ? each : each->parentWidget();
    if (last) break;
  }
  return chosen;
}

void FocusRing::place() {
  if (!target_ || !target_->isVisible()) {
    hide();
    return;
  }
  if (ringsInside(*target_)) {
    if (parentWidget() != target_) setParent(target_);
    setGeometry(target_->rect());
    raise();
    show();
    update();
    return;
  }
  QWidget* parent = holder();
  if (parentWidget() != parent) setParent(parent);
  const QPoint origin = target_->mapTo(parent, QPoint(0, 0));
  setGeometry(QRect(origin, target_->size()).adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth));
  raise();
  show();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (target_ && std::ranges::find(watched_, watched) != watched_.end()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::EnabledChange: place(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
  if (!target_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF ring = QRectF(rect()).adjusted(kWidth / 2.0, kWidth / 2.0, -kWidth / 2.0, -kWidth / 2.0);
  // Round like the control: a capsule around a capsule, a soft corner
  // around anything else.
  const bool capsule = target_->property("capsule").toBool();
  const double radius = capsule ? ring.height() / 2 : 6;
  QPen pen(toQColor(focusRingColor(DeckTheme(colorScheme(*target_)))));
  pen.setWidth(kWidth);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(ring, radius, radius);
}

}  // namespace nurlo::ui
