/*
 * Builds a push button whose text is a glyph in the symbol font, with a fixed size and colours
 * taken from the theme once, at construction.
 */
#include "ui/widgets/deck_icon_button.h"

#include "ui/design/text_style.h"
#include "ui/widgets/qt_design.h"

namespace nurlo::ui {

DeckIconButton::DeckIconButton(const DeckTheme& theme, std::string_view symbolName, std::string_view toolTip,
                               std::string_view accessibleName, QWidget* parent)
    : QPushButton(symbolText(symbolName), parent) {
  setProperty("symbolName", qstr(symbolName));
  setToolTip(qstr(toolTip));
  setAccessibleName(qstr(accessibleName));
  setFont(symbolFont(pointSize(TextStyle::title3)));
  // The 28 x 22 frame plus the bordered style's own margins.
  setFixedSize(28 + 12, 22 + 8);
  // This is a copy of the palette, so the new colours take effect only through setPalette.
  QPalette p = palette();
  p.setColor(QPalette::ButtonText, toQColor(theme.textPrimary));
  p.setColor(QPalette::Button, toQColor(theme.chip));
  setPalette(p);
}

}  // namespace nurlo::ui
