// The deck's bordered icon button: a symbol in a 28 by 22 frame, with a
// tooltip and an accessible name.
#pragma once

#include <QPushButton>
#include <string_view>

#include "ui/design/deck_theme.h"

namespace nurlo::ui {

class DeckIconButton : public QPushButton {
 public:
  DeckIconButton(const DeckTheme& theme, std::string_view symbolName, std::string_view toolTip,
                 std::string_view accessibleName, QWidget* parent = nullptr);
};

}  // namespace nurlo::ui
