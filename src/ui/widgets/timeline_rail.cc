/*
 * Paints a dot at a fixed height and, unless the row is the last, a line from it to the widget's
 * bottom edge.
 */
#include "ui/widgets/timeline_rail.h"

#include <QPainter>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {
constexpr int kWidth = 8;
constexpr int kDot = 7;
constexpr int kDotTop = 7;
}  // namespace

TimelineRail::TimelineRail(QWidget* parent) : QWidget(parent) {
  setObjectName("rail");
  setFixedWidth(kWidth);
  // At least 14 high, so the dot fits and the line's height cannot fall below zero.
  setMinimumHeight(kDotTop + kDot);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void TimelineRail::set(Rgb dot, Rgb line, bool last) {
  dot_ = dot;
  line_ = line;
  last_ = last;
  update();
}

void TimelineRail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double left = (kWidth - kDot) / 2.0;
  // Centred under the dot: the line spans 3.5 to 4.5 and the dot 0.5 to 7.5, both about 4. A rail
  // 40 high gets a line of 40 - 14 = 26.
  if (!last_) painter.fillRect(QRectF(kWidth / 2.0 - 0.5, kDotTop + kDot, 1, height() - kDotTop - kDot), toQColor(line_));
  painter.setBrush(toQColor(dot_));
  painter.drawEllipse(QRectF(left, kDotTop, kDot, kDot));
}

}  // namespace nurlo::ui
