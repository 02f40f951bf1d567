#include "ui/widgets/line_clamp_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "ui/widgets/unbroken_hyphens.h"

namespace nurlo::ui {

namespace {

// Lines lie `lineSpacing()` apart, as Qt sets them, and the last keeps the
// font's whole descent under its baseline: the descent Qt rounds can fall a
// pixel short of it, and an underscore's ink lies at its very bottom.
int linesHeight(const QFont& font, int lines) {
  const QFontMetrics metrics(font);
  const int descent = std::max(metrics.descent(), static_cast<int>(std::ceil(QFontMetricsF(font).descent())));
  return (lines - 1) * metrics.lineSpacing() + std::max(metrics.lineSpacing(), metrics.ascent() + descent);
}

}  // namespace

LineClampLabel::LineClampLabel(QString text, const QFont& font, QColor color, int maxLines, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(color), maxLines_(maxLines) {
  setFont(font);
  setAccessibleName(text_);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LineClampLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  updateGeometry();
  update();
}

void LineClampLabel::setColor(QColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QStringList LineClampLabel::visibleLines(int width) const {
  QStringList lines;
  if (width <= 0) return lines;
  const QString shown = unbrokenAtHyphens(text_);
  QTextLayout layout(shown, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (lines.size() == maxLines_ - 1) {
      // The last allowed line takes the rest of the text, cut to fit.
      const QString rest = withoutJoiners(shown.mid(line.textStart())).simplified();
      lines << QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    lines << withoutJoiners(shown.mid(line.textStart(), line.textLength())).trimmed();
  }
  layout.endLayout();
  return lines;
}

int LineClampLabel::heightForWidth(int width) const {
  const auto count = std::max<qsizetype>(1, visibleLines(width).size());
  return linesHeight(font(), static_cast<int>(count));
}

QSize LineClampLabel::sizeHint() const {
  const int width = std::min(QFontMetrics(font()).horizontalAdvance(text_) + 1, 400);
  return {width, heightForWidth(width)};
}

QSize LineClampLabel::minimumSizeHint() const { return {0, linesHeight(font(), 1)}; }

void LineClampLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_);
  painter.setFont(font());
  const QFontMetrics metrics(font());
  int y = metrics.ascent();
  for (const QString& line : visibleLines(width())) {
    painter.drawText(0, y, line);
    y += metrics.lineSpacing();
  }
}

}  // namespace nurlo::ui
