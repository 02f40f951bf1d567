// The product's name and fixed brand texts.
#pragma once

#include <string_view>

namespace nurlo::ui::Brand {

inline constexpr std::string_view shortName = "Nurlo";
inline constexpr std::string_view productName = shortName;
inline constexpr std::string_view tagline = "Let any AI work on your Mac. You stay in control.";
inline constexpr std::string_view emergencyChord = "⌃ ⌥ ⇧ ESC";

}  // namespace nurlo::ui::Brand
