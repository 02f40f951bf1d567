// The main window's palette for light or dark appearance. The window builds
// one from its colour scheme and hands it to every deck widget.
#pragma once

#include <cstdint>

#include "ui/design/agent_status_tone.h"
#include "ui/design/rgb.h"

namespace nurlo::ui {

enum class ColorScheme { light, dark };

// Drawn from the top-leading to the bottom-trailing corner.
struct LinearGradient {
  Rgb start;
  Rgb end;
  bool operator==(const LinearGradient&) const = default;
};

struct DeckTheme {
  explicit DeckTheme(ColorScheme scheme = ColorScheme::light);

  // The dark value when `isDark`, else the light one; never a blend.
  static Rgb pick(uint32_t light, uint32_t dark, bool isDark);

  LinearGradient windowBackground() const { return {windowTop, windowBottom}; }
  Rgb tint(AgentStatusTone tone) const;

  bool isDark;
  Rgb windowTop;
  Rgb windowBottom;
  Rgb panel;
  Rgb panelStroke;
  Rgb card;
  Rgb cardStroke;
  Rgb textPrimary;
  Rgb textSecondary;
  Rgb textTertiary;
  Rgb accent;
  Rgb chip;
  Rgb good;
  Rgb warn;
  Rgb bad;
  Rgb violet;

  bool operator==(const DeckTheme&) const = default;
};

}  // namespace nurlo::ui
