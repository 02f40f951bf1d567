// A one-line label for a name a client chose, which may be long in letters
// or wide in them: as wide as its text where there is room, at most
// `widest` pixels, and cut with an ellipsis to the room it is given, so a
// name never pushes its row, and the page, past the window. A screen
// reader reads the whole name.
#pragma once

#include <string_view>

#include "ui/widgets/tint_label.h"

namespace nurlo::ui {

class ElidedLabel : public TintLabel {
 public:
  ElidedLabel(std::string_view text, FontSpec font, Tint tint, int widest, QWidget* parent = nullptr);

  // The text as drawn at the label's width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int widest_;
};

}  // namespace nurlo::ui
