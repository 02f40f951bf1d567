// A label whose words wrap between words and, where one is wider than the
// line, inside it, its lines set from the left: a program's words quoted in
// it (a path, a word of thousands of letters, a right-to-left name) keep it,
// and the page it stands on, to the page's width, and the sentence of ours
// after them reading as written.
#pragma once

#include <QTextOption>
#include <string_view>

#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

class WrappingLabel : public TintLabel {
 public:
  WrappingLabel(std::string_view text, FontSpec font, Tint tint, QWidget* parent = nullptr);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shown() const;
  static QTextOption option();
};

}  // namespace nurlo::ui
