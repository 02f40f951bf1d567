#include "ui/widgets/menu_tool_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace nurlo::ui {

MenuToolButton::MenuToolButton(QWidget* parent) : QToolButton(parent) {
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

int MenuToolButton::arrowRoom() const { return style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this); }

QSize MenuToolButton::sizeHint() const {
  QSize size = QToolButton::sizeHint();
  size.rwidth() += arrowRoom();
  return size;
}

void MenuToolButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The frame and the arrow over the whole button, then the label beside
  // the arrow rather than under it.
  QStyleOptionToolButton frame = option;
  frame.text.clear();
  painter.drawComplexControl(QStyle::CC_ToolButton, frame);
  QStyleOptionToolButton label = option;
  label.features &= ~QStyleOptionToolButton::HasMenu;
  label.rect = option.rect.adjusted(0, 0, -arrowRoom(), 0);
  painter.drawControl(QStyle::CE_ToolButtonLabel, label);
}

}  // namespace nurlo::ui
