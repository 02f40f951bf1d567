/*
 * Builds a surface's outline as a path, then fills that path and strokes its edge.
 */
#include "ui/widgets/deck_surface.h"

#include <QPainter>
#include <algorithm>

#include "ui/design/metric.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

QPainterPath surfacePath(QRectF rect, SurfaceShape shape, double radius) {
  QPainterPath path;
  switch (shape) {
    case SurfaceShape::capsule: {
      // Half the shorter side makes the ends full semicircles: a 100 by 40 rect gets a radius of
      // 20.
      const double r = std::min(rect.width(), rect.height()) / 2;
      path.addRoundedRect(rect, r, r);
      break;
    }
    case SurfaceShape::roundedRect: path.addRoundedRect(rect, radius, radius); break;
    case SurfaceShape::rect: path.addRect(rect); break;
  }
  return path;
}

void paintDeckSurface(QPainter& painter, const QPainterPath& shape, const DeckTheme& theme, bool /*interactive*/) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(shape, toQColor(theme.panel.withOpacity(theme.isDark ? 0.55 : 0.62)));
  QPen hairline(toQColor(theme.panelStroke.withOpacity(0.8)));
  hairline.setWidthF(Metric::hairline * 2);  // half of it falls outside the clip
  // The clip cuts away the outer half of the stroke, leaving one hairline inside the edge;
  // restore() then lifts it for the caller.
  painter.setClipPath(shape);
  painter.strokePath(shape, hairline);
  painter.restore();
}

}  // namespace nurlo::ui
