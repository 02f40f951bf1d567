// A titled panel with an optional header button, on the deck's surface. It
// does not stretch: it is its content's width plus its padding.
#pragma once

#include <functional>
#include <string_view>

#include "ui/widgets/deck_surface_frame.h"

namespace nurlo::ui {

class DeckPanel : public DeckSurfaceFrame {
 public:
  // Takes ownership of `content`.
  DeckPanel(const DeckTheme& theme, std::string_view title, QWidget* content, std::string_view actionTitle = {},
            std::function<void()> action = {}, QWidget* parent = nullptr);
};

}  // namespace nurlo::ui
