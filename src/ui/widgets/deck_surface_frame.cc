#include "ui/widgets/deck_surface_frame.h"

#include <QPainter>

namespace nurlo::ui {

DeckSurfaceFrame::DeckSurfaceFrame(const DeckTheme& theme, SurfaceShape shape, double radius, bool interactive,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), shape_(shape), radius_(radius), interactive_(interactive) {}

void DeckSurfaceFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDeckSurface(painter, surfacePath(QRectF(rect()), shape_, radius_), theme_, interactive_);
}

}  // namespace nurlo::ui
