/*
 * Measures and paints one text by one set of rules: the height reported for a width and the
 * drawing both take their text from shown() and their wrapping from option(). A change made to
 * only one side would leave lines cut off or empty space below them.
 */
#include "ui/widgets/wrapping_label.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

namespace {

// The least it asks of its row, and the widest it asks for.
constexpr int kLeastWidth = 120;
constexpr int kWidest = 640;

}  // namespace

WrappingLabel::WrappingLabel(std::string_view text, FontSpec font, Tint tint, QWidget* parent)
    : TintLabel(text, font, tint, parent) {
  setWordWrap(true);
  setAlignment(Qt::AlignLeading | Qt::AlignTop);
}

QSize WrappingLabel::minimumSizeHint() const {
  const QSize wordWide = TintLabel::minimumSizeHint();
  // A longer word does not hold the row open, since it can break inside: one 900 wide still asks
  // for 120.
  return {std::min(wordWide.width(), kLeastWidth), wordWide.height()};
}

QSize WrappingLabel::sizeHint() const {
  const int width = std::min(TintLabel::sizeHint().width(), kWidest);
  return {width, heightForWidth(width)};
}

int WrappingLabel::heightForWidth(int width) const {
  const QMargins margins = contentsMargins();
  // Margins wider than the label would leave zero or less, so at least 1 remains to lay out in.
  const int room = std::max(1, width - margins.left() - margins.right());
  // Rounded up, as 30.2 cut to 30 would clip the last line.
  return static_cast<int>(std::ceil(wrappedTextHeight(font(), shown(), room, option()))) + margins.top() +
         margins.bottom();
}

void WrappingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.setFont(font());
  painter.drawText(QRectF(contentsRect()), shown(), option());
}

// Its line breaks as a layout takes them.
QString WrappingLabel::shown() const {
  QString lines = text();
  lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return lines;
}

QTextOption WrappingLabel::option() {
  QTextOption wrap(Qt::AlignLeading | Qt::AlignTop);
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  wrap.setTextDirection(Qt::LeftToRight);
  return wrap;
}

}  // namespace nurlo::ui
