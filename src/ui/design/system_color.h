// The semantic colours a desktop offers (secondary text, warning orange,
// failure red, success green, the user's accent), which follow the
// appearance. Rules name a role or a fixed colour; painting resolves it.
#pragma once

#include <variant>

#include "ui/design/rgb.h"

namespace nurlo::ui {

enum class SystemColor {
  primary,  // the first text level
  secondary,
  tertiary,
  orange,
  red,
  green,
  accent,
  separator,
  controlBackground,
};

using Tint = std::variant<SystemColor, Rgb>;

Rgb systemColor(SystemColor role, bool isDark);
Rgb resolve(const Tint& tint, bool isDark);

}  // namespace nurlo::ui
