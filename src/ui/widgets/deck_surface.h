// The deck's surface: on this system always the translucent look, a fill of
// the theme's panel colour that lets the backdrop through, with a hairline.
#pragma once

#include <QPainterPath>
#include <QRectF>

#include "ui/design/deck_theme.h"

class QPainter;

namespace nurlo::ui {

enum class SurfaceShape { capsule, roundedRect, rect };

QPainterPath surfacePath(QRectF rect, SurfaceShape shape, double radius = 0);
// `interactive` changes nothing in the translucent look; it is kept so
// callers state what the glass would do.
void paintDeckSurface(QPainter& painter, const QPainterPath& shape, const DeckTheme& theme, bool interactive = false);

}  // namespace nurlo::ui
