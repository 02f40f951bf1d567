#include "ui/widgets/support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace nurlo::testing {

QString saveScreenshot(QWidget& widget, const QString& name) {
  if (!widget.testAttribute(Qt::WA_Resized)) widget.adjustSize();
  QDir().mkpath(NURLO_SCREENSHOT_DIR);
  const QString path = QString(NURLO_SCREENSHOT_DIR) + "/" + name + ".png";
  widget.grab().save(path);
  return path;
}

}  // namespace nurlo::testing
