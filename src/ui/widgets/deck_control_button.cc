/*
 * Draws a capsule button by hand: a symbol and a title centred as one group over a solid fill or
 * the deck's surface. The colours are cached in a look that is recomputed when the prominence or
 * the enabled state changes, and painting only reads it. The size hint and the painting measure
 * with the same two fonts and the same gap, so they must change together.
 */
#include "ui/widgets/deck_control_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/components/button_look.h"
#include "ui/design/text_style.h"
#include "ui/widgets/deck_surface.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {

constexpr double kHeight = 28;
constexpr double kPadding = 12;
constexpr double kGap = 5;

QFont titleFont() { return toQFont(FontSpec{TextStyle::callout, FontWeight::semibold}); }
QFont glyphFont() { return symbolFont(pointSize(TextStyle::callout) + 2); }

}  // namespace

DeckControlButton::DeckControlButton(const DeckTheme& theme, std::string_view title, std::string_view symbol,
                                     Rgb tint, bool prominent, QWidget* parent)
    : QPushButton(qstr(title), parent), theme_(theme), symbol_(qstr(symbol)), tint_(tint), prominent_(prominent) {
  setFont(titleFont());
  setAccessibleName(qstr(title));
  setProperty("symbolName", symbol_);
  setProperty("prominent", prominent);
  setProperty("capsule", true);
  setCursor(Qt::PointingHandCursor);
  // Inside a dialog a push button is auto-default, and Enter could press it; this turns that off.
  setAutoDefault(false);
  restyle();
}

void DeckControlButton::setProminent(bool prominent) {
  // An unchanged value returns early, which spares the search for a readable shade.
  if (prominent == prominent_) return;
  prominent_ = prominent;
  setProperty("prominent", prominent);
  restyle();
}

// The look is worked out when what it depends on changes, not at every
// paint: finding a readable shade takes a search.
void DeckControlButton::restyle() {
  look_ = buttonLook(prominent_ ? ButtonStyle::glassProminent : ButtonStyle::glass, theme_, tint_, isEnabled());
  update();
}

void DeckControlButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  // The enabled state is an input of the look, so the cached colours would be out of date without
  // this.
  if (event->type() == QEvent::EnabledChange) restyle();
}

QSize DeckControlButton::sizeHint() const {
  const double title = QFontMetricsF(titleFont()).horizontalAdvance(text());
  const double glyph = QFontMetricsF(glyphFont()).horizontalAdvance(symbolText(symbol_.toStdString()));
  // Rounded up so a fractional width is not cut: a glyph of 16.3 and a title of 40.2 give 24 +
  // 16.3 + 5 + 40.2 = 85.5, so 86.
  return {static_cast<int>(std::ceil(2 * kPadding + glyph + kGap + title)), static_cast<int>(kHeight)};
}

void DeckControlButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps antialiased edges inside the widget: a width of 100 spans 0.5 to
  // 99.5.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = surfacePath(box, SurfaceShape::capsule);
  // A disabled button keeps neither its fill nor its tint: it reads as off.
  const QColor ink = toQColor(look_.ink);
  if (look_.fill) {
    QColor fill = toQColor(*look_.fill);
    if (isDown()) fill = fill.darker(115);
    painter.fillPath(shape, fill);
  } else {
    paintDeckSurface(painter, shape, theme_, true);
    const QColor tint = toQColor(tint_);
    // The pressed state without a fill is a wash of the tint at alpha 40 of 255, about 16%, so the
    // surface still shows through.
    if (isDown()) painter.fillPath(shape, QColor(tint.red(), tint.green(), tint.blue(), 40));
  }
  const QString glyph = symbolText(symbol_.toStdString());
  const double glyphWidth = QFontMetricsF(glyphFont()).horizontalAdvance(glyph);
  const double textWidth = QFontMetricsF(titleFont()).horizontalAdvance(text());
  // With a width of 100, a glyph of 16 and a title of 40, the glyph starts at 19.5 and the title
  // at 40.5.
  double x = (width() - glyphWidth - kGap - textWidth) / 2;
  painter.setPen(ink);
  painter.setFont(glyphFont());
  painter.drawText(QRectF(x, 0, glyphWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, glyph);
  x += glyphWidth + kGap;
  painter.setFont(titleFont());
  // The extra pixel of width leaves room for rounding at the title's end.
  painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace nurlo::ui
