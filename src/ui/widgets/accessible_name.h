// Names given again on every refresh. Qt tells a screen reader the name
// changed each time one is set, the same name too, and the reader then reads
// it anew: a refresh that changes nothing must tell it nothing.
#pragma once

class QString;
class QWidget;

namespace nurlo::ui {

// Sets the widget's accessible name only when it differs from the one it has.
void setAccessibleNameIfChanged(QWidget& widget, const QString& name);

}  // namespace nurlo::ui
