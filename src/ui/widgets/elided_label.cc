/*
 * Draws its text whole when it fits and otherwise a shortened copy. The size hints steer the width
 * a layout gives, and painting cuts to whatever width results, leaving text() itself untouched.
 */
#include "ui/widgets/elided_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace nurlo::ui {

ElidedLabel::ElidedLabel(std::string_view text, FontSpec font, Tint tint, int widest, QWidget* parent)
    : TintLabel(text, font, tint, parent), widest_(widest) {
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  const QSize whole = TintLabel::sizeHint();
  // With widest_ at 200, a 340 px text asks for 200 and an 80 px one for 80.
  return {std::min(whole.width(), widest_), whole.height()};
}

// Room for a letter and the ellipsis: a name cut further says nothing.
QSize ElidedLabel::minimumSizeHint() const {
  const QSize whole = TintLabel::sizeHint();
  const int least = fontMetrics().horizontalAdvance(QStringLiteral("M\u2026")) + 2;
  return {std::min(whole.width(), least), whole.height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  if (fontMetrics().horizontalAdvance(text()) <= contentsRect().width()) {
    TintLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  // No text role is passed to drawItemText, so it draws with this pen, not a palette colour.
  painter.setPen(color());
  painter.setFont(font());
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shownText());
}

}  // namespace nurlo::ui
