/*
 * Renders a widget through grab, which needs no visible window, and makes the folder first because
 * saving an image does not create it.
 */
#include "ui/widgets/support/screenshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "testing/build_paths.h"

namespace nurlo::testing {

QString saveScreenshot(QWidget& widget, const QString& name) {
  if (!widget.testAttribute(Qt::WA_Resized)) widget.adjustSize();
  QDir().mkpath(nurlo::testing::screenshotDir());
  const QString path = QString(nurlo::testing::screenshotDir()) + "/" + name + ".png";
  widget.grab().save(path);
  return path;
}

}  // namespace nurlo::testing
