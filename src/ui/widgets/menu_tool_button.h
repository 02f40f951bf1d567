// A button that opens its menu at once, with room kept for the menu's arrow:
// the style draws the arrow in the button's corner over the label, so the
// label is laid out clear of it.
#pragma once

#include <QToolButton>

namespace nurlo::ui {

class MenuToolButton : public QToolButton {
 public:
  explicit MenuToolButton(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The width the arrow takes at the trailing edge.
  int arrowRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace nurlo::ui
