/*
 * Paints its whole rect as a deck surface, beneath its child widgets, in a theme either fixed at
 * construction or derived when asked for.
 */
#include "ui/widgets/deck_surface_frame.h"

#include <QPainter>

#include "ui/widgets/appearance.h"

namespace nurlo::ui {

DeckSurfaceFrame::DeckSurfaceFrame(const DeckTheme& theme, SurfaceShape shape, double radius, bool interactive,
                                   QWidget* parent)
    : QWidget(parent), theme_(theme), shape_(shape), radius_(radius), interactive_(interactive) {}

DeckSurfaceFrame::DeckSurfaceFrame(SurfaceShape shape, double radius, QWidget* parent)
    : QWidget(parent), shape_(shape), radius_(radius) {}

// Without a stored theme, the colour scheme is asked again on each call, so paints don't reuse an
// old answer.
DeckTheme DeckSurfaceFrame::theme() const { return theme_ ? *theme_ : DeckTheme(colorScheme(*this)); }

void DeckSurfaceFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintDeckSurface(painter, surfacePath(QRectF(rect()), shape_, radius_), theme(), interactive_);
}

}  // namespace nurlo::ui
