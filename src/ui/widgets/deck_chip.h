// A capsule on the deck's surface holding an optional symbol and a short text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ui/widgets/deck_surface_frame.h"

namespace nurlo::ui {

class TintLabel;

class DeckChip : public DeckSurfaceFrame {
 public:
  DeckChip(const DeckTheme& theme, std::string_view text, std::optional<std::string> systemImage = std::nullopt,
           QWidget* parent = nullptr);

  void setText(std::string_view text);

 private:
  TintLabel* label_ = nullptr;
};

}  // namespace nurlo::ui
