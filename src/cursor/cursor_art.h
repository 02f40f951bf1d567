// The agent cursor's look: the arrow's outline, colours and gradients, the
// caption's font, and the drawing of one arrow with its glow, shadow, gloss
// and press flash. Everything is in points, y downward, tip at the origin.
#pragma once

#include <string>

#include "platform/geometry.h"

typedef struct _cairo cairo_t;

namespace nurlo::CursorArt {

struct Colour {
  double red = 0;
  double green = 0;
  double blue = 0;
  bool operator==(const Colour&) const = default;
};

inline constexpr Colour cyan{0.62, 0.875, 0.984};
inline constexpr Colour violet{0.592, 0.514, 0.914};
inline constexpr Colour magenta{0.718, 0.345, 0.78};

// The arrow's outline is drawn this many times larger than its units.
inline constexpr double kArrowScale = 1.7;

// Appends the arrow's closed outline to the context's path.
void addArrowPath(cairo_t* cr);
// The outline's box counting its control points.
Rect bounds();

// One arrow at the context's origin; the context's state is left as found.
void draw(cairo_t* cr, double glow, double press);

// The caption's font size, in points.
inline constexpr double kLabelFontSize = 12;
// Selects the caption font on the context.
void selectLabelFont(cairo_t* cr);
// How far the caption's text reaches, and the height of its line.
double labelTextWidth(const std::string& text);
double labelLineHeight();

// Fills the context's current path (which it consumes) as Core Graphics does
// with a shadow set: the shape's blurred, tinted and offset silhouette first,
// then the shape itself with the current source.
void fillWithShadow(cairo_t* cr, Point offset, double blur, Colour colour, double alpha);

}  // namespace nurlo::CursorArt
