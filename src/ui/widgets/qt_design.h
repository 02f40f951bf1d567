// Turns the kit's Qt-free design values (colours, tints, text styles,
// symbols) into Qt's.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "ui/design/rgb.h"
#include "ui/design/system_color.h"
#include "ui/design/text_style.h"

class QTextOption;

namespace nurlo::ui {

QColor toQColor(Rgb color);
QColor toQColor(const Tint& tint, bool isDark);
// Sizes are points as the kit means them, one device-independent pixel each,
// so they are set as pixel sizes: Qt's points would follow the screen's DPI.
QFont toQFont(FontSpec spec);
QFont symbolFont(double pointSize);
QString symbolText(std::string_view name);
QString qstr(std::string_view text);
// A text from outside (a path, a flow's name) as a menu item's title, shown as
// written: a single ampersand would make the letter after it a shortcut and
// vanish from the title.
QString menuText(std::string_view text);
// The height `text` takes when laid out with `option` in lines of `width`.
qreal wrappedTextHeight(const QFont& font, const QString& text, qreal width, const QTextOption& option);

}  // namespace nurlo::ui
