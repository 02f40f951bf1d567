// The fixed colour tokens: the same in light and dark appearance.
#pragma once

#include "ui/design/rgb.h"

namespace nurlo::ui::Color {

inline constexpr Rgb agentCyan{0.62, 0.875, 0.984};
inline constexpr Rgb agentViolet{0.592, 0.514, 0.914};
inline constexpr Rgb agentMagenta{0.718, 0.345, 0.78};
// Darker shades for light grounds.
inline constexpr Rgb agentCyanOnLight{0.059, 0.659, 0.812};
inline constexpr Rgb agentMagentaOnLight{0.702, 0.173, 0.682};

}  // namespace nurlo::ui::Color
