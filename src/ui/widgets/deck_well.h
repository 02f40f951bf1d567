// A padded, full-width well for a group of content on the deck's surface.
#pragma once

#include "ui/widgets/deck_surface_frame.h"

namespace nurlo::ui {

class DeckWell : public DeckSurfaceFrame {
 public:
  // Takes ownership of `content`, kept at the leading edge.
  DeckWell(const DeckTheme& theme, QWidget* content, QWidget* parent = nullptr);
};

}  // namespace nurlo::ui
