#include "ui/widgets/input_stamps.h"

#include <QApplication>
#include <QInputEvent>
#include <algorithm>

namespace nurlo::ui {

namespace {

bool stamped(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      return static_cast<const QInputEvent&>(event).timestamp() != 0;
    default:
      return false;
  }
}

}  // namespace

InputStamps::InputStamps(const AnimationClock& clock, QObject* parent) : QObject(parent), clock_(clock) {
  if (qApp) qApp->installEventFilter(this);
}

InputStamps::~InputStamps() {
  if (qApp) qApp->removeEventFilter(this);
}

bool InputStamps::eventFilter(QObject*, QEvent* event) {
  if (stamped(*event)) learn(static_cast<const QInputEvent&>(*event));
  return false;
}

void InputStamps::learn(const QInputEvent& event) {
  const double gap = clock_.now() - static_cast<double>(event.timestamp()) / 1000.0;
  if (!gap_ || gap < *gap_ || gap - *gap_ > kRebaseSeconds) gap_ = gap;
}

double InputStamps::madeAt(const QInputEvent& event) {
  const double now = clock_.now();
  if (event.timestamp() == 0) return now;
  // The event itself may not have passed the filter (sent straight to a
  // widget): it still bounds the gap.
  learn(event);
  return std::min(now, static_cast<double>(event.timestamp()) / 1000.0 + *gap_);
}

}  // namespace nurlo::ui
