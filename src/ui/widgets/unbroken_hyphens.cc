#include "ui/widgets/unbroken_hyphens.h"

#include <QRegularExpression>

namespace nurlo::ui {

QString unbrokenAtHyphens(const QString& text) {
  // A hyphen that opens a token ("-delete", "--from") binds as well as one inside it.
  static const QRegularExpression inner(QStringLiteral("([-\\x{2010}])(?=\\S)"));
  QString shown = text;
  return shown.replace(inner, QStringLiteral("\\1") + kWordJoiner);
}

}  // namespace nurlo::ui
