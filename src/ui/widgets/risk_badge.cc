#include "ui/widgets/risk_badge.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "ui/widgets/appearance.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {
constexpr double kHorizontalPadding = 10;
constexpr double kVerticalPadding = 1;
constexpr double kCornerRadius = 4;
constexpr double kKerning = 0.3;
}  // namespace

RiskBadge::RiskBadge(kit::RiskLevel level, QWidget* parent) : QWidget(parent), model_(level) {
  setObjectName("riskBadge");
  setAccessibleName(qstr(model_.accessibleLabel));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString RiskBadge::text() const { return qstr(model_.text); }

QColor RiskBadge::tintColor() const { return toQColor(model_.tint, colorScheme(*this) == ColorScheme::dark); }

QFont RiskBadge::badgeFont() const {
  QFont font = toQFont(Font::badge);
  font.setLetterSpacing(QFont::AbsoluteSpacing, kKerning);
  return font;
}

QSize RiskBadge::sizeHint() const {
  const QFontMetricsF metrics(badgeFont());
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
  painter.setPen(tintColor());
  painter.setFont(badgeFont());
  painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

}  // namespace nurlo::ui
