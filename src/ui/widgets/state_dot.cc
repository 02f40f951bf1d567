/*
 * Draws a circle that fills a fixed square, in a colour that can change later.
 */
#include "ui/widgets/state_dot.h"

#include <QPainter>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

StateDot::StateDot(int diameter, Rgb color, QWidget* parent) : QWidget(parent), color_(color) {
  setFixedSize(diameter, diameter);
  setObjectName("stateDot");
}

QColor StateDot::color() const { return toQColor(color_); }

void StateDot::setColor(Rgb color) {
  // The same colour again asks for no repaint, so a caller may set it at every refresh.
  if (color == color_) return;
  color_ = color;
  update();
}

void StateDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toQColor(color_));
  painter.drawEllipse(QRectF(rect()));
}

}  // namespace nurlo::ui
