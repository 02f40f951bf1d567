/*
 * Sizes and paints a small word on a tinted wash, both taken from a model built once from the risk
 * level. Colours are worked out anew at each paint from the widget's colour scheme and palette, so
 * there is no stored colour to go stale when the appearance changes. sizeHint() and paintEvent()
 * share badgeFont(), so the word is measured as it is drawn.
 */
#include "ui/widgets/risk_badge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/design/contrast.h"
#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {
constexpr double kHorizontalPadding = 10;
constexpr double kVerticalPadding = 1;
constexpr double kCornerRadius = 4;
constexpr double kKerning = 0.3;
// The word is small and bold: antialiasing draws its stems a shade lighter
// than their ink, so the ink aims a little higher than the text's ratio.
constexpr double kDrawnTextHeadroom = 1.05;

Rgb rgbOf(const QColor& color) { return {color.redF(), color.greenF(), color.blueF(), color.alphaF()}; }
}  // namespace

RiskBadge::RiskBadge(kit::RiskLevel level, QWidget* parent) : QWidget(parent), model_(level) {
  setObjectName("riskBadge");
  setAccessibleName(qstr(model_.accessibleLabel));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString RiskBadge::text() const { return qstr(model_.text); }

QColor RiskBadge::tintColor() const { return toQColor(model_.tint, colorScheme(*this) == ColorScheme::dark); }

QColor RiskBadge::textColor() const {
  const Rgb tint = rgbOf(tintColor());
  // The wash is translucent, so the contrast is measured against what it gives over the window
  // colour. paintEvent() has to fill with this same tint and opacity, or the ratio no longer
  // holds.
  const Rgb wash = over(tint.withOpacity(model_.backgroundOpacity), rgbOf(palette().color(QPalette::Window)));
  // With a text ratio of 4.5 this asks for 4.5 * 1.05 = 4.725.
  return toQColor(readableOn(tint, {wash}, kTextContrast * kDrawnTextHeadroom));
}

QFont RiskBadge::badgeFont() const {
  QFont font = toQFont(Font::badge);
  font.setLetterSpacing(QFont::AbsoluteSpacing, kKerning);
  return font;
}

QSize RiskBadge::sizeHint() const {
  const QFontMetricsF metrics(badgeFont());
  // Rounded up, as a fraction cut off would clip the word: an advance of 41.2 plus 20 of padding
  // is 61.2, so 62.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding)),
          static_cast<int>(std::ceil(metrics.height() + 2 * kVerticalPadding))};
}

void RiskBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor background = tintColor();
  background.setAlphaF(static_cast<float>(model_.backgroundOpacity));
  painter.setPen(Qt::NoPen);
  painter.setBrush(background);
  painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  painter.setPen(textColor());
  painter.setFont(badgeFont());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

}  // namespace nurlo::ui
