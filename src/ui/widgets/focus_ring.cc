#include "ui/widgets/focus_ring.h"

#include <QAbstractButton>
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

// What acts on a key: a button, a field, a choice. A view that holds the
// focus only to hear its keys (a card, a step of the onboarding) gets no
// ring around its whole self.
bool isControl(const QWidget& widget) {
  return (widget.focusPolicy() & Qt::TabFocus) &&
         (qobject_cast<const QAbstractButton*>(&widget) || qobject_cast<const QLineEdit*>(&widget) ||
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
  if (target_) target_->removeEventFilter(this);
  target_ = nullptr;
  if (!widget || widget->isWindow() || !isControl(*widget) || !widget->parentWidget()) {
    hide();
    return;
  }
  target_ = widget;
  if (parentWidget() != widget->parentWidget()) setParent(widget->parentWidget());
  widget->installEventFilter(this);
  place();
}

void FocusRing::place() {
  if (!target_ || !target_->isVisible()) {
    hide();
    return;
  }
  setGeometry(target_->geometry().adjusted(-kOffset - kWidth, -kOffset - kWidth, kOffset + kWidth, kOffset + kWidth));
  raise();
  show();
  update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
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
