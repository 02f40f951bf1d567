/*
 * Paints one rounded path up to twice, the fill and then the outline, each left out when its
 * colour is absent.
 */
#include "ui/widgets/rounded_box.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/design/metric.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

RoundedBox::RoundedBox(double radius, std::optional<SystemColor> fill, std::optional<SystemColor> outline,
                       QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(fill), outline_(outline) {}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = colorScheme(*this) == ColorScheme::dark;
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), radius_, radius_);
  // The fill goes first, as it would cover the outline, which lies wholly inside the shape.
  if (fill_) painter.fillPath(shape, toQColor(*fill_, dark));
  if (outline_) {
    // Drawn inside the shape: the half of the doubled pen outside is clipped.
    painter.setClipPath(shape);
    // The clip stays on for the rest of this paint, so a later drawing step here would be cut to
    // the shape too.
    QPen pen(toQColor(*outline_, dark));
    pen.setWidthF(Metric::hairline * 2);
    painter.strokePath(shape, pen);
  }
}

}  // namespace nurlo::ui
