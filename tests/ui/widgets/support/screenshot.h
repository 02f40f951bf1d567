// Saves what a widget draws as a PNG under the build tree's screenshots/
// folder, for people to look at; no test compares them.
#pragma once

#include <QString>

class QWidget;

namespace nurlo::testing {

// Lays the widget out at its size hint unless it has been given a size, and
// returns the path written.
QString saveScreenshot(QWidget& widget, const QString& name);

}  // namespace nurlo::testing
