/*
 * Makes a flat, link-like button whose look comes from the caller's font and ink.
 */
#include "ui/widgets/part_step_button.h"

#include <QPalette>

namespace nurlo::ui {

QPushButton* partStepButton(const char* title, const QString& accessibleName, const QFont& font, const QColor& ink) {
  auto* button = new QPushButton(title);
  button->setObjectName(title);
  button->setAccessibleName(accessibleName);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(font);
  // Dimmed, as the palette has it, when it leads nowhere.
  QPalette p = button->palette();
  // Only these two groups take the ink; the Disabled group keeps the palette's own colour for a
  // step that is switched off.
  p.setColor(QPalette::Active, QPalette::ButtonText, ink);
  p.setColor(QPalette::Inactive, QPalette::ButtonText, ink);
  button->setPalette(p);
  return button;
}

}  // namespace nurlo::ui
