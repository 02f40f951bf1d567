/*
 * Compares the new accessible name with the current one before setting it.
 */
#include "ui/widgets/accessible_name.h"

#include <QString>
#include <QWidget>

namespace nurlo::ui {

void setAccessibleNameIfChanged(QWidget& widget, const QString& name) {
  if (widget.accessibleName() != name) widget.setAccessibleName(name);
}

}  // namespace nurlo::ui
