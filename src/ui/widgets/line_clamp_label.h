// Text that wraps onto at most a given number of lines, the last one cut
// with an ellipsis when the text needs more.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace nurlo::ui {

class LineClampLabel : public QWidget {
 public:
  LineClampLabel(QString text, const QFont& font, QColor color, int maxLines, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  void setColor(QColor color);
  // The lines drawn at `width`.
  QStringList visibleLines(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QColor color_;
  int maxLines_;
};

}  // namespace nurlo::ui
